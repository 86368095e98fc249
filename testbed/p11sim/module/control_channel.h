// SPDX-License-Identifier: Apache-2.0
// The control socket of a running module: a UNIX stream socket that takes one
// command line per connection from processes of the same user and answers
// one line.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace p11sim {

class ControlChannel {
 public:
  using Handler = std::function<std::string(std::string_view line)>;

  ~ControlChannel();

  // False when the socket cannot be made, or another live process serves it.
  bool Start(const std::string& path, Handler handler);
  void Stop();

 private:
  void Run();
  void Serve(int connection);

  std::string path_;
  Handler handler_;
  int listener_ = -1;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  std::thread thread_;
};

}  // namespace p11sim

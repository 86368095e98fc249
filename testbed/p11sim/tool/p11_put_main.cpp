// SPDX-License-Identifier: Apache-2.0
// p11-put: puts the objects of "p11sim put" on a token through a PKCS#11 module's
// C_CreateObject, logged in as the user, so that any module (the project's own over
// the virtual token among them) can be given a demo's or a test's key pair.
#include <dlfcn.h>
#include <openssl/crypto.h>
#include <p11-kit/pkcs11.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "tool/put_objects.h"
#include "tool/secret_line.h"

namespace {

constexpr char kUsage[] =
    "usage:\n"
    "  p11-put MODULE SLOT [--certificate PATH] [--key PATH] [--data PATH] [--label TEXT]\n"
    "                      [--id TEXT] [--application TEXT] [--private]\n"
    "      Loads the PKCS#11 module MODULE (a path), logs in to the token of SLOT\n"
    "      with the user PIN read as one line from standard input and creates the\n"
    "      objects the options name, as \"p11sim put\" describes them.\n";

int Failure(const std::string& text) {
  std::cerr << "p11-put: " << text << "\n";
  return 1;
}

int Failure(const std::string& call, CK_RV rv) { return Failure(call + " answered CK_RV " + std::to_string(rv)); }

// The module's session with the user logged in; logs out, closes and finalises at the end.
class UserSession {
 public:
  explicit UserSession(CK_FUNCTION_LIST* p11) : m_p11(p11) {}
  UserSession(const UserSession&) = delete;
  UserSession& operator=(const UserSession&) = delete;
  ~UserSession() {
    if (m_session != CK_INVALID_HANDLE) {
      m_p11->C_Logout(m_session);
      m_p11->C_CloseSession(m_session);
    }
    if (m_initialized) m_p11->C_Finalize(nullptr);
  }

  // Empty, or which call failed.
  std::string Open(CK_SLOT_ID slot, const p11sim::SecretLine& pin, CK_RV* rv) {
    if ((*rv = m_p11->C_Initialize(nullptr)) != CKR_OK) return "C_Initialize";
    m_initialized = true;
    if ((*rv = m_p11->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &m_session)) !=
        CKR_OK) {
      return "C_OpenSession";
    }
    std::vector<CK_UTF8CHAR> pinBytes(pin.data(), pin.data() + pin.size());
    *rv = m_p11->C_Login(m_session, CKU_USER, pinBytes.data(), static_cast<CK_ULONG>(pinBytes.size()));
    OPENSSL_cleanse(pinBytes.data(), pinBytes.size());
    return *rv == CKR_OK ? std::string() : "C_Login";
  }

  CK_RV Create(const p11sim::AttributeList& attributes) {
    std::vector<CK_ATTRIBUTE> ckTemplate;
    ckTemplate.reserve(attributes.size());
    for (const auto& [type, value] : attributes) {
      ckTemplate.push_back({type, const_cast<uint8_t*>(value.data()), static_cast<CK_ULONG>(value.size())});
    }
    CK_OBJECT_HANDLE handle = CK_INVALID_HANDLE;
    return m_p11->C_CreateObject(m_session, ckTemplate.data(), static_cast<CK_ULONG>(ckTemplate.size()), &handle);
  }

 private:
  CK_FUNCTION_LIST* m_p11;
  CK_SESSION_HANDLE m_session = CK_INVALID_HANDLE;
  bool m_initialized = false;
};

int Put(const std::string& modulePath, const std::vector<std::string>& args) {
  char* end = nullptr;
  const unsigned long slot = args.empty() ? 0 : std::strtoul(args[0].c_str(), &end, 0);
  p11sim::PutOptions options;
  if (args.empty() || *end != '\0' || !p11sim::ParsePutOptions({args.begin() + 1, args.end()}, options)) {
    std::cerr << kUsage;
    return 2;
  }
  std::vector<p11sim::AttributeList> objects;
  if (const std::string failure = p11sim::CollectObjects(options, objects); !failure.empty()) return Failure(failure);
  p11sim::SecretLine pin;
  if (!pin.Read(std::cin)) return Failure("expected the user PIN on standard input");
  // The module stays loaded to the end of the process: its threads may outlive C_Finalize.
  void* library = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return Failure(dlerror());
  auto getFunctionList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(library, "C_GetFunctionList"));
  CK_FUNCTION_LIST* p11 = nullptr;
  if (getFunctionList == nullptr || getFunctionList(&p11) != CKR_OK || p11 == nullptr) {
    return Failure(modulePath + " has no function list");
  }
  UserSession session(p11);
  CK_RV rv = CKR_OK;
  if (const std::string call = session.Open(slot, pin, &rv); !call.empty()) return Failure(call, rv);
  for (const p11sim::AttributeList& attributes : objects) {
    if ((rv = session.Create(attributes)) != CKR_OK) return Failure("C_CreateObject", rv);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::cout << kUsage;
    return 0;
  }
  if (args.size() < 2) {
    std::cerr << kUsage;
    return 2;
  }
  return Put(args[0], {args.begin() + 1, args.end()});
}

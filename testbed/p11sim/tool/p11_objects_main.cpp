// SPDX-License-Identifier: Apache-2.0
// p11-objects: puts the objects of "p11sim put" on a token through a PKCS#11 module's
// C_CreateObject, shows the classes of a token's objects or the token's label, or signs a
// file with the token's key, so that a demo or a test can fill and check the token of any
// module (the project's own over the virtual token among them) the way an application does.
#include <dlfcn.h>
#include <openssl/crypto.h>
#include <p11-kit/pkcs11.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "tool/put_objects.h"
#include "tool/secret_line.h"

namespace {

// Runs one verb against a PKCS#11 module and ends with 0 on success, 1 on a failure and 2 on wrong
// usage. Run checks the arguments and reads the input files first, then takes the PIN from
// standard input, loads the module and opens a UserSession. The helper for the verb works through
// that session and turns a bad CK_RV into a message. The session's destructor undoes whatever Open
// achieved, on every way out of Run after it is constructed.
constexpr char kUsage[] =
    "usage:\n"
    "  p11-objects MODULE SLOT put [--certificate PATH] [--key PATH] [--data PATH]\n"
    "                              [--label TEXT] [--id TEXT] [--application TEXT] [--private]\n"
    "      Creates the objects the options name, as \"p11sim put\" describes them.\n"
    "  p11-objects MODULE SLOT classes\n"
    "      Prints the CKA_CLASS of every object on the token, one number a line, sorted.\n"
    "  p11-objects MODULE SLOT label\n"
    "      Prints the token's label without its padding blanks.\n"
    "  p11-objects MODULE SLOT sign INPUT OUTPUT\n"
    "      Signs the bytes of INPUT with the token's first private key (SHA-256 with\n"
    "      PKCS #1 v1.5, CKM_SHA256_RSA_PKCS) and writes the signature to OUTPUT.\n"
    "Both load the PKCS#11 module MODULE (a path) and log in to the token of SLOT with\n"
    "the user PIN read as one line from standard input; with an empty input they work\n"
    "on the public objects alone (a login would end other processes' login on a card\n"
    "that keeps one verified state for all).\n";

int Usage() {
  std::cerr << kUsage;
  return 2;
}

int Failure(const std::string& text) {
  std::cerr << "p11-objects: " << text << "\n";
  return 1;
}

// The code is printed in decimal, so 0xa0 from a refused PIN shows as "C_Login answered CK_RV
// 160".
int Failure(const std::string& call, CK_RV rv) { return Failure(call + " answered CK_RV " + std::to_string(rv)); }

// The module's session with the user logged in; logs out, closes and finalises at the end.
class UserSession {
 public:
  explicit UserSession(CK_FUNCTION_LIST* p11) : m_p11(p11) {}
  // A copy would log out, close and finalise a second time, so copying is ruled out.
  UserSession(const UserSession&) = delete;
  UserSession& operator=(const UserSession&) = delete;
  ~UserSession() {
    // The steps run in the reverse order of Open, and each depends on what Open reached: after a
    // failed C_OpenSession only C_Finalize is called, and after a failed C_Initialize nothing is.
    if (m_loggedIn) m_p11->C_Logout(m_session);
    if (m_session != CK_INVALID_HANDLE) m_p11->C_CloseSession(m_session);
    if (m_initialized) m_p11->C_Finalize(nullptr);
  }

  // Empty, or which call failed. Without a PIN the session stays public.
  std::string Open(CK_SLOT_ID slot, const p11sim::SecretLine* pin, CK_RV* rv) {
    // rv receives the code of the last call made, so the caller can report it together with the
    // returned name.
    if ((*rv = m_p11->C_Initialize(nullptr)) != CKR_OK) return "C_Initialize";
    m_initialized = true;
    // PKCS#11 requires CKF_SERIAL_SESSION in every call. The read/write flag is needed because
    // C_CreateObject cannot store token objects through a read-only session.
    if ((*rv = m_p11->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &m_session)) !=
        CKR_OK) {
      return "C_OpenSession";
    }
    if (pin == nullptr) return {};
    // C_Login takes a pointer to non-const bytes, hence the copy. It is wiped right after the
    // call, whatever the result, so the PIN does not stay behind in freed memory.
    std::vector<CK_UTF8CHAR> pinBytes(pin->data(), pin->data() + pin->size());
    *rv = m_p11->C_Login(m_session, CKU_USER, pinBytes.data(), static_cast<CK_ULONG>(pinBytes.size()));
    OPENSSL_cleanse(pinBytes.data(), pinBytes.size());
    // Only CKR_OK counts as a login. A module that reports the user as already logged in makes
    // Open fail, and the destructor then leaves that login alone.
    m_loggedIn = *rv == CKR_OK;
    return m_loggedIn ? std::string() : "C_Login";
  }

  CK_RV Create(const p11sim::AttributeList& attributes) {
    std::vector<CK_ATTRIBUTE> ckTemplate;
    ckTemplate.reserve(attributes.size());
    for (const auto& [type, value] : attributes) {
      // The template points straight into attributes without copying the values, so the list must
      // stay unchanged during the call. The const_cast is needed because pValue is a plain void
      // pointer; C_CreateObject only reads the template.
      ckTemplate.push_back({type, const_cast<uint8_t*>(value.data()), static_cast<CK_ULONG>(value.size())});
    }
    CK_OBJECT_HANDLE handle = CK_INVALID_HANDLE;
    return m_p11->C_CreateObject(m_session, ckTemplate.data(), static_cast<CK_ULONG>(ckTemplate.size()), &handle);
  }

  CK_RV Label(CK_SLOT_ID slot, std::string& label) {
    CK_TOKEN_INFO info{};
    const CK_RV rv = m_p11->C_GetTokenInfo(slot, &info);
    // The label field is padded with blanks and has no terminating NUL, so it is copied by its
    // size.
    label.assign(reinterpret_cast<const char*>(info.label), sizeof info.label);
    // "Demo Token" has its last non-blank at 9, so everything from 10 on goes. For a label of
    // blanks alone the search gives npos, and adding 1 wraps to 0, which empties the string.
    label.erase(label.find_last_not_of(' ') + 1);
    return rv;
  }

  CK_RV Sign(const p11sim::Bytes& data, std::vector<CK_BYTE>& signature) {
    CK_OBJECT_CLASS privateClass = CKO_PRIVATE_KEY;
    // The search asks for a single private key, so with several on the token the module's own
    // order decides which one signs.
    CK_ATTRIBUTE byClass{CKA_CLASS, &privateClass, sizeof privateClass};
    CK_OBJECT_HANDLE key = CK_INVALID_HANDLE;
    CK_ULONG found = 0;
    CK_RV rv = m_p11->C_FindObjectsInit(m_session, &byClass, 1);
    if (rv != CKR_OK) return rv;
    rv = m_p11->C_FindObjects(m_session, &key, 1, &found);
    // The search is closed before the result is checked, because a session can hold only one
    // active search and an early return would leave it open.
    m_p11->C_FindObjectsFinal(m_session);
    if (rv != CKR_OK) return rv;
    // This code comes from here and not from the module: it means that the session sees no private
    // key.
    if (found != 1) return CKR_KEY_HANDLE_INVALID;
    // The mechanism hashes the data itself, so Sign hands over the raw bytes and no digest.
    CK_MECHANISM mechanism{CKM_SHA256_RSA_PKCS, nullptr, 0};
    if ((rv = m_p11->C_SignInit(m_session, &mechanism, key)) != CKR_OK) return rv;
    // The largest signature of the card's keys: RSA-2048.
    signature.resize(256);
    // length goes in as the room available and comes back as the bytes written. A key with a
    // longer signature makes C_Sign fail with CKR_BUFFER_TOO_SMALL.
    CK_ULONG length = signature.size();
    rv = m_p11->C_Sign(m_session, const_cast<CK_BYTE*>(data.data()), static_cast<CK_ULONG>(data.size()),
                       signature.data(), &length);
    // A 1024-bit key returns 128, which trims the buffer to 128 bytes. The minimum keeps a wrong
    // length from growing it with zero bytes, and a failure leaves the signature empty.
    signature.resize(rv == CKR_OK ? std::min<CK_ULONG>(length, signature.size()) : 0);
    return rv;
  }

  CK_RV Classes(std::vector<CK_OBJECT_CLASS>& classes) {
    // An empty template matches every object the session may see; without a login, private objects
    // are left out.
    CK_RV rv = m_p11->C_FindObjectsInit(m_session, nullptr, 0);
    if (rv != CKR_OK) return rv;
    CK_OBJECT_HANDLE batch[64];
    std::vector<CK_OBJECT_HANDLE> found;
    CK_ULONG count = 0;
    // The card holds far fewer objects than these batches can take.
    for (int i = 0; i < 100 && (rv = m_p11->C_FindObjects(m_session, batch, 64, &count)) == CKR_OK && count != 0; ++i) {
      // The minimum guards against a module that reports more handles than the batch holds, which
      // would read past the array.
      found.insert(found.end(), batch, batch + std::min<CK_ULONG>(count, 64));
    }
    m_p11->C_FindObjectsFinal(m_session);
    for (const CK_OBJECT_HANDLE handle : found) {
      // rv still carries the result of the search on the first pass, so a failed search reads no
      // attributes at all. Later it stops the loop after the first failed read.
      if (rv != CKR_OK) break;
      CK_OBJECT_CLASS objectClass = 0;
      CK_ATTRIBUTE attribute{CKA_CLASS, &objectClass, sizeof objectClass};
      rv = m_p11->C_GetAttributeValue(m_session, handle, &attribute, 1);
      classes.push_back(objectClass);
    }
    // PKCS#11 promises no order for found objects, so sorting makes the output comparable between
    // runs and modules.
    std::sort(classes.begin(), classes.end());
    return rv;
  }

 private:
  // Belongs to the loaded module, which must stay loaded for as long as the session exists.
  CK_FUNCTION_LIST* m_p11;
  CK_SESSION_HANDLE m_session = CK_INVALID_HANDLE;
  bool m_initialized = false;
  bool m_loggedIn = false;
};

// The first object the module refuses ends the run.
int Put(UserSession& session, const std::vector<p11sim::AttributeList>& objects) {
  for (const p11sim::AttributeList& attributes : objects) {
    // Objects created before the refused one stay on the token; nothing here takes them back.
    if (CK_RV rv = session.Create(attributes); rv != CKR_OK) return Failure("C_CreateObject", rv);
  }
  return 0;
}

int ListClasses(UserSession& session) {
  std::vector<CK_OBJECT_CLASS> classes;
  // The code may come from any of the search or attribute calls, so the message names the task and
  // not one function.
  if (CK_RV rv = session.Classes(classes); rv != CKR_OK) return Failure("finding the objects", rv);
  for (const CK_OBJECT_CLASS objectClass : classes) std::cout << objectClass << "\n";
  return 0;
}

int PrintLabel(UserSession& session, CK_SLOT_ID slot) {
  std::string label;
  if (CK_RV rv = session.Label(slot, label); rv != CKR_OK) return Failure("C_GetTokenInfo", rv);
  std::cout << label << "\n";
  return 0;
}

int SignFile(UserSession& session, const p11sim::Bytes& data, const std::string& output) {
  std::vector<CK_BYTE> signature;
  // Signing comes before the output file is opened, so a failed signature leaves an existing file
  // as it was.
  if (CK_RV rv = session.Sign(data, signature); rv != CKR_OK) return Failure("signing", rv);
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(signature.data()), static_cast<std::streamsize>(signature.size()));
  return out.good() ? 0 : Failure("cannot write " + output);
}

int Run(const std::string& modulePath, const std::string& slotText, const std::string& verb,
        const std::vector<std::string>& args) {
  char* end = nullptr;
  // Base 0 accepts decimal, 0x for hexadecimal and a leading 0 for octal, so "010" means slot 8.
  const unsigned long slot = std::strtoul(slotText.c_str(), &end, 0);
  // The whole text must be a number: for "1a" end stops at the 'a' and the usage is shown. Empty
  // text needs its own test, since end would then already point at the NUL.
  if (slotText.empty() || *end != '\0') return Usage();
  std::vector<p11sim::AttributeList> objects;
  std::optional<p11sim::Bytes> input;
  // The files are read before the module is loaded, so that a bad one changes nothing on
  // the token.
  if (verb == "put") {
    p11sim::PutOptions options;
    if (!p11sim::ParsePutOptions(args, options)) return Usage();
    if (const std::string failure = p11sim::CollectObjects(options, objects); !failure.empty()) return Failure(failure);
  } else if (verb == "sign") {
    if (args.size() != 2) return Usage();
    if (!(input = p11sim::ReadFileBytes(args[0]))) return Failure("cannot read " + args[0]);
  } else if ((verb != "classes" && verb != "label") || !args.empty()) {
    return Usage();
  }
  p11sim::SecretLine pin;
  // Without a PIN, Open gets a null pointer and skips the login, so the verb runs in a public
  // session.
  const bool withPin = pin.Read(std::cin);
  // The module stays loaded to the end of the process: its threads may outlive C_Finalize.
  void* library = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return Failure(dlerror());
  auto getFunctionList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(library, "C_GetFunctionList"));
  CK_FUNCTION_LIST* p11 = nullptr;
  // This is the only function looked up by name; all other calls go through the table it returns.
  if (getFunctionList == nullptr || getFunctionList(&p11) != CKR_OK || p11 == nullptr) {
    return Failure(modulePath + " has no function list");
  }
  // Declared after everything that can fail without the module, so the earlier returns have no
  // session to undo.
  UserSession session(p11);
  CK_RV rv = CKR_OK;
  // When Open fails halfway, the message is printed first and the destructor then undoes the steps
  // that had succeeded.
  if (const std::string call = session.Open(slot, withPin ? &pin : nullptr, &rv); !call.empty())
    return Failure(call, rv);
  if (verb == "put") return Put(session, objects);
  // input is always set here, because the sign branch above returns when the file cannot be read.
  if (verb == "sign") return SignFile(session, *input, args[1]);
  return verb == "classes" ? ListClasses(session) : PrintLabel(session, slot);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // MODULE, SLOT and the verb are required; what follows is passed on for Run to check against the
  // verb.
  if (args.size() >= 3) return Run(args[0], args[1], args[2], {args.begin() + 3, args.end()});
  const bool help = args.size() == 1 && (args[0] == "--help" || args[0] == "-h");
  (help ? std::cout : std::cerr) << kUsage;
  // Asking for help is a success and prints to standard output, while too few arguments print the
  // same text to standard error and give 2.
  return help ? 0 : 2;
}

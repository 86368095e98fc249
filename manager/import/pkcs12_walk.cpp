// SPDX-License-Identifier: Apache-2.0
#include "pkcs12_walk.h"

#include <cstdint>
#include <initializer_list>
#include <optional>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>

#include "import_result.h"

namespace {

// Safe-contents bags nest; deeper nesting than this is no file any tool writes.
constexpr int kMaxNesting = 8;

using SafeBags = STACK_OF(PKCS12_SAFEBAG);

// Makes `context` the calling thread's default library context while it lives: the
// PKCS#12 functions fetch their algorithms from the default context.
class ScopedDefaultContext {
 public:
  // The constructor swaps the default and keeps the old one, which the destructor puts back
  // however the scope is left. A null `context` changes nothing, since OSSL_LIB_CTX_set0_default
  // then just returns the current default.
  explicit ScopedDefaultContext(OSSL_LIB_CTX* context) : previous_(OSSL_LIB_CTX_set0_default(context)) {}
  ~ScopedDefaultContext() { OSSL_LIB_CTX_set0_default(previous_); }
  ScopedDefaultContext(const ScopedDefaultContext&) = delete;
  ScopedDefaultContext& operator=(const ScopedDefaultContext&) = delete;

 private:
  OSSL_LIB_CTX* previous_;
};

// The password as PKCS#12 functions take it: no password at all, or text with its length.
struct Password {
  // Null and "" are different passwords to PKCS#12's own key derivation: null contributes no
  // bytes, "" the two zero bytes of its terminator. The pointer is borrowed, so the string behind
  // it must outlive this value.
  const char* text = nullptr;
  int length = 0;
};

// True when the last failure was a missing algorithm rather than a wrong key or bad data.
bool AlgorithmUnavailable() {
  // ERR_get_error removes each entry it returns, oldest first, so the question can be asked once
  // per failure. Callers clear the queue just before the call that may fail; otherwise a stale
  // entry could decide the answer.
  unsigned long error = 0;
  while ((error = ERR_get_error()) != 0) {
    const int reason = ERR_GET_REASON(error);
    if (reason == ERR_R_UNSUPPORTED || reason == ERR_R_FETCH_FAILED) return true;
    if (ERR_GET_LIB(error) == ERR_LIB_EVP &&
        (reason == EVP_R_UNSUPPORTED_CIPHER || reason == EVP_R_UNKNOWN_CIPHER ||
         reason == EVP_R_UNSUPPORTED_ALGORITHM || reason == EVP_R_UNKNOWN_PBE_ALGORITHM ||
         reason == EVP_R_UNSUPPORTED_PRF || reason == EVP_R_UNSUPPORTED_KEY_DERIVATION_FUNCTION)) {
      return true;
    }
  }
  return false;
}

// A wrong password shows as bad padding or undecodable plaintext, so a failure that names no
// missing algorithm counts as a wrong password.
int DecryptionFailure() { return AlgorithmUnavailable() ? kImportUnsupported : kImportWrongPassword; }

// Yields nothing for an absent count, a negative one or one beyond 64 bits; DerivationBudget then
// refuses the derivation.
std::optional<std::uint64_t> CountOf(const ASN1_INTEGER* count) {
  std::uint64_t value = 0;
  if (count == nullptr || ASN1_INTEGER_get_uint64(&value, count) != 1) return std::nullopt;
  return value;
}

// The product of the factors, or nothing when one is missing or it overflows.
std::optional<std::uint64_t> Product(std::initializer_list<std::optional<std::uint64_t>> factors) {
  std::uint64_t product = 1;
  for (const std::optional<std::uint64_t>& factor : factors) {
    // Dividing first detects the overflow before it happens: with a product of 2^40 and a factor
    // of 2^30, UINT64_MAX / 2^30 is 2^34 - 1, which is less than 2^40, so nothing is returned. The
    // zero test keeps the division defined.
    if (!factor || (*factor != 0 && product > UINT64_MAX / *factor)) return std::nullopt;
    product *= *factor;
  }
  return product;
}

template <class Parameters>
using Owned = std::unique_ptr<Parameters, void (*)(Parameters*)>;

// The algorithm's parameters decoded as `item`; null when they are no such sequence.
template <class Parameters>
Owned<Parameters> Unpack(const X509_ALGOR* algorithm, const ASN1_ITEM* item, void (*free)(Parameters*)) {
  int type = V_ASN1_UNDEF;
  const void* value = nullptr;
  X509_ALGOR_get0(nullptr, &type, &value, algorithm);
  // What `value` points to depends on `type`, so the type is checked before the cast; for a
  // SEQUENCE it is an ASN1_STRING holding the DER bytes.
  void* parameters = type == V_ASN1_SEQUENCE && value != nullptr
                         ? ASN1_item_unpack(static_cast<const ASN1_STRING*>(value), item)
                         : nullptr;
  return Owned<Parameters>(static_cast<Parameters*>(parameters), free);
}

// An object identifier OpenSSL does not know gives NID_undef, which matches none of the schemes
// the callers compare with.
int AlgorithmNid(const X509_ALGOR* algorithm) {
  const ASN1_OBJECT* object = nullptr;
  X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
  return OBJ_obj2nid(object);
}

// PBES2 names its key derivation function separately, and the cost lies in that function's
// parameters. PBKDF2 costs its iteration count; scrypt with N = 16384, block size 8 and
// parallelism 1 costs 131,072.
std::optional<std::uint64_t> KeyFunctionCost(const X509_ALGOR* function) {
  switch (AlgorithmNid(function)) {
    case NID_id_pbkdf2: {
      const auto parameters = Unpack(function, ASN1_ITEM_rptr(PBKDF2PARAM), &PBKDF2PARAM_free);
      return parameters ? CountOf(parameters->iter) : std::nullopt;
    }
    case NID_id_scrypt: {
      const auto parameters = Unpack(function, ASN1_ITEM_rptr(SCRYPT_PARAMS), &SCRYPT_PARAMS_free);
      if (!parameters) return std::nullopt;
      return Product({CountOf(parameters->costParameter), CountOf(parameters->blockSize),
                      CountOf(parameters->parallelizationParameter)});
    }
    default: return std::nullopt;
  }
}

// Charges every key derivation before it runs. What it cannot cost is refused as well:
// a derivation of unknown price is no safer than one of a ruinous price.
class DerivationBudget {
 public:
  bool Allow(std::optional<std::uint64_t> cost) {
    // Comparing with `left_` before subtracting keeps the unsigned remainder from wrapping. Four
    // derivations of 10,000,000 use up the 40,000,000 exactly; a fifth asking for a single
    // iteration is refused. A refused cost is not deducted.
    if (!cost || *cost > kMaxPkcs12Iterations || *cost > left_) return false;
    left_ -= *cost;
    return true;
  }
  bool Allow(const X509_ALGOR* algorithm) {
    return algorithm != nullptr && Allow(tokra::Pkcs12DerivationCost(algorithm));
  }

 private:
  std::uint64_t left_ = kMaxPkcs12TotalIterations;
};

// The identifier is copied with its length because it is binary and may contain zero bytes. An
// empty octet string still counts as an identifier; only a missing or differently typed attribute
// gives nothing.
std::optional<std::string> LocalKeyId(const PKCS12_SAFEBAG* bag) {
  const ASN1_TYPE* attribute = PKCS12_SAFEBAG_get0_attr(bag, NID_localKeyID);
  if (attribute == nullptr || attribute->type != V_ASN1_OCTET_STRING) return std::nullopt;
  const ASN1_OCTET_STRING* id = attribute->value.octet_string;
  return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(id)),
                     static_cast<std::size_t>(ASN1_STRING_length(id)));
}

class Pkcs12Walk {
 public:
  Pkcs12Walk(Password password, DerivationBudget& budget, Pkcs12Contents& contents)
      : password_(password), budget_(budget), contents_(contents) {}

  // Keys first, then certificates, so the matching does not depend on the bag order.
  int Run(const std::vector<SafeBags*>& safes) {
    for (bool keys : {true, false}) {
      for (SafeBags* bags : safes) {
        if (const int rv = WalkBags(bags, keys, 0); rv != 0) return rv;
      }
    }
    return 0;
  }

 private:
  // Returns at the first failure. The same `keys` choice is passed down, so nested bags belong to
  // the same pass as their parent, and bags of other types are skipped. The outer lists are depth
  // 0: lists down to depth 8 are walked, and a nested bag found at depth 8 ends the walk.
  int WalkBags(const SafeBags* bags, bool keys, int depth) {
    for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
      const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, i);
      const int type = PKCS12_SAFEBAG_get_nid(bag);
      int rv = 0;
      if (type == NID_safeContentsBag) {
        if (depth >= kMaxNesting) return kImportWrongPassword;
        rv = WalkBags(PKCS12_SAFEBAG_get0_safes(bag), keys, depth + 1);
      } else if (keys && (type == NID_keyBag || type == NID_pkcs8ShroudedKeyBag)) {
        rv = TakeKey(bag, type);
      } else if (!keys && type == NID_certBag) {
        rv = TakeCertificate(bag);
      }
      if (rv != 0) return rv;
    }
    return 0;
  }

  // A key without an identifier is passed over because no certificate could be matched to it. The
  // checks come before decryption, so a key that is passed over costs no budget.
  int TakeKey(const PKCS12_SAFEBAG* bag, int type) {
    const std::optional<std::string> id = LocalKeyId(bag);
    if (!id || contents_.key) return 0;  // the first key with an identifier is the one
    if (reference_ && *reference_ != *id) return 0;
    PKCS8_PRIV_KEY_INFO* decrypted = nullptr;
    // Null for a shrouded bag, whose key information exists only after the decryption below.
    const PKCS8_PRIV_KEY_INFO* info = PKCS12_SAFEBAG_get0_p8inf(bag);
    if (type == NID_pkcs8ShroudedKeyBag) {
      const X509_ALGOR* algorithm = nullptr;
      if (const X509_SIG* encrypted = PKCS12_SAFEBAG_get0_pkcs8(bag)) X509_SIG_get0(encrypted, &algorithm, nullptr);
      if (!budget_.Allow(algorithm)) return kImportUnsupported;
      // Without this, an error left by an earlier call could make a wrong password look like a
      // missing algorithm.
      ERR_clear_error();
      decrypted = PKCS12_decrypt_skey(bag, password_.text, password_.length);
      if (decrypted == nullptr) return DecryptionFailure();
      info = decrypted;
    }
    EVP_PKEY* key = info != nullptr ? EVP_PKCS82PKEY(info) : nullptr;
    // The EVP_PKEY is decoded into an object of its own, so the decrypted form can go at once. For
    // a plain key bag `decrypted` is null and freeing it does nothing; there `info` still belongs
    // to the bag.
    PKCS8_PRIV_KEY_INFO_free(decrypted);
    if (key == nullptr) return kImportWrongPassword;
    contents_.key.reset(key);
    reference_ = *id;
    return 0;
  }

  // Keeps the first certificate whose identifier equals the chosen key's; the rest, including
  // duplicates and those without an identifier, go to otherCertificates. With certificates A, B
  // and B and a key B, the key pass sets `reference_` to B, so A goes to the others, the first B
  // is chosen and the second B joins A.
  int TakeCertificate(const PKCS12_SAFEBAG* bag) {
    if (PKCS12_SAFEBAG_get_bag_nid(bag) != NID_x509Certificate) return 0;
    std::unique_ptr<X509, decltype(&X509_free)> certificate(PKCS12_SAFEBAG_get1_cert(bag), &X509_free);
    if (!certificate) return kImportWrongPassword;
    // The name arrives as a newly allocated string that must be freed here. X509_alias_set1 copies
    // it, taking the length from the terminator because of the -1, so the label stays with the
    // certificate after the bag is gone.
    if (char* name = PKCS12_get_friendlyname(const_cast<PKCS12_SAFEBAG*>(bag))) {
      const int attached = X509_alias_set1(certificate.get(), reinterpret_cast<unsigned char*>(name), -1);
      OPENSSL_free(name);
      if (attached != 1) return kImportWrongPassword;
    }
    const std::optional<std::string> id = LocalKeyId(bag);
    if (id && X509_keyid_set1(certificate.get(), reinterpret_cast<const unsigned char*>(id->data()),
                              static_cast<int>(id->size())) != 1) {
      return kImportWrongPassword;
    }
    // Without a key `reference_` starts empty and the first certificate with an identifier is
    // taken; ParsePkcs12 then rejects the result for lack of a key.
    if (id && !contents_.certificate && (!reference_ || *reference_ == *id)) {
      reference_ = *id;
      contents_.certificate = std::move(certificate);
    } else {
      contents_.otherCertificates.push_back(std::move(certificate));
    }
    return 0;
  }

  Password password_;
  DerivationBudget& budget_;
  Pkcs12Contents& contents_;
  std::optional<std::string> reference_;
};

// Unpacks the authenticated safes into bag lists; 0 or the failure's code.
int UnpackSafes(const PKCS12* p12, Password password, DerivationBudget& budget, std::vector<SafeBags*>& safes) {
  STACK_OF(PKCS7)* authSafes = PKCS12_unpack_authsafes(p12);
  if (authSafes == nullptr) return kImportWrongPassword;
  int rv = 0;
  for (int i = 0; i < sk_PKCS7_num(authSafes) && rv == 0; ++i) {
    PKCS7* safe = sk_PKCS7_value(authSafes, i);
    const int type = OBJ_obj2nid(safe->type);
    SafeBags* bags = nullptr;
    ERR_clear_error();
    if (type == NID_pkcs7_data) {
      bags = PKCS12_unpack_p7data(safe);
      if (bags == nullptr) rv = kImportWrongPassword;
    } else if (type == NID_pkcs7_encrypted) {
      const PKCS7_ENCRYPT* encrypted = safe->d.encrypted;
      // The charge must precede the unpacking, because PKCS12_unpack_p7encdata runs the derivation
      // itself.
      if (!budget.Allow(encrypted != nullptr ? encrypted->enc_data->algorithm : nullptr)) {
        rv = kImportUnsupported;
        break;
      }
      bags = PKCS12_unpack_p7encdata(safe, password.text, password.length);
      if (bags == nullptr) rv = DecryptionFailure();
    }
    if (bags != nullptr) safes.push_back(bags);
  }
  sk_PKCS7_pop_free(authSafes, PKCS7_free);
  return rv;
}

int WalkWith(const PKCS12* p12, Password password, DerivationBudget& budget, Pkcs12Contents& contents) {
  // Each password form starts from empty contents and a new walk, so nothing found with one form
  // mixes with the results of the next. The budget is the exception: it carries over from form to
  // form.
  contents = {};
  std::vector<SafeBags*> safes;
  int rv = UnpackSafes(p12, password, budget, safes);
  if (rv == 0) rv = Pkcs12Walk(password, budget, contents).Run(safes);
  // The key and certificates in `contents` are objects of their own, not pointers into the bags,
  // so they outlast this.
  for (SafeBags* bags : safes) sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
  if (rv != 0) contents = {};
  return rv;
}

std::optional<std::uint64_t> MacCost(const PKCS12* p12) {
  const ASN1_INTEGER* count = nullptr;
  PKCS12_get0_mac(nullptr, nullptr, nullptr, &count, p12);
  return count == nullptr ? std::optional<std::uint64_t>(1) : CountOf(count);  // an absent count is 1
}

// The password forms to try: a non-empty password as given; an empty one first as no
// password at all, then as the empty text. With a MAC only the form that verifies it:
// 0, 1 when none does, or 4 when verifying would cost more than the budget allows.
int PasswordForms(PKCS12* p12, const std::string& password, DerivationBudget& budget, std::vector<Password>& forms) {
  std::vector<Password> candidates;
  if (!password.empty()) {
    // The forms point into `password`, which must stay unchanged while they are in use. The cast
    // to int relies on the length check at the start of ParsePkcs12.
    candidates.push_back({password.c_str(), static_cast<int>(password.size())});
  } else {
    candidates = {{nullptr, 0}, {"", 0}};
  }
  forms.clear();
  if (!PKCS12_mac_present(p12)) {
    forms = candidates;
    return 0;
  }
  for (const Password& form : candidates) {
    // Charged for each form, as each verification derives the key anew: with an empty password and
    // a MAC of 6,000,000 iterations, trying both forms takes 12,000,000 from the budget.
    if (!budget.Allow(MacCost(p12))) return kImportUnsupported;
    if (PKCS12_verify_mac(p12, form.text, form.length) == 1) {
      forms.push_back(form);
      return 0;
    }
  }
  return kImportWrongPassword;
}

}  // namespace

OSSL_LIB_CTX* tokra::Pkcs12LibraryContext() {
  // Built once per process, on first use. A failed creation is remembered as null, with which
  // ScopedDefaultContext leaves the current default in place.
  static OSSL_LIB_CTX* context = [] {
    OSSL_LIB_CTX* created = OSSL_LIB_CTX_new();
    if (created == nullptr) return created;
    // Loaded by name because an explicitly loaded provider turns off OpenSSL's automatic fallback
    // to the default one; with "legacy" alone, the current algorithms would be missing.
    OSSL_PROVIDER_load(created, "default");
    OSSL_PROVIDER_load(created, "legacy");  // absent: old files decode as unsupported
    ERR_clear_error();
    return created;
  }();
  return context;
}

std::optional<std::uint64_t> tokra::Pkcs12DerivationCost(const X509_ALGOR* algorithm) {
  // PBES2 must be told apart first, since its parameters hold two nested algorithms instead of a
  // salt and a count.
  if (AlgorithmNid(algorithm) == NID_pbes2) {
    const auto parameters = Unpack(algorithm, ASN1_ITEM_rptr(PBE2PARAM), &PBE2PARAM_free);
    return parameters && parameters->keyfunc != nullptr ? KeyFunctionCost(parameters->keyfunc) : std::nullopt;
  }
  // The other password-based schemes, PKCS#12's own and PKCS#5 v1.5, carry salt and count.
  const auto parameters = Unpack(algorithm, ASN1_ITEM_rptr(PBEPARAM), &PBEPARAM_free);
  return parameters ? CountOf(parameters->iter) : std::nullopt;
}

int tokra::ParsePkcs12(const std::vector<unsigned char>& der, const std::string& password, OSSL_LIB_CTX* context,
                       Pkcs12Contents& contents) {
  contents = {};
  if (password.size() > static_cast<std::size_t>(INT32_MAX / 2)) return kImportWrongPassword;
  // Declared before `p12` so that the context stays in force until the structure has been freed.
  ScopedDefaultContext scope(context);
  const unsigned char* cursor = der.data();
  std::unique_ptr<PKCS12, decltype(&PKCS12_free)> p12(d2i_PKCS12(nullptr, &cursor, static_cast<long>(der.size())),
                                                      &PKCS12_free);
  // The answer when the bytes do not decode as PKCS#12, since the block below is then skipped.
  int rv = kImportUnsupported;
  if (p12) {
    DerivationBudget budget;
    std::vector<Password> forms;
    rv = PasswordForms(p12.get(), password, budget, forms);
    for (const Password& form : forms) {
      rv = WalkWith(p12.get(), form, budget, contents);
      // Another form is worth trying only after a wrong password. Success ends the loop, and so
      // does an unsupported algorithm or a spent budget, which a different password would not
      // cure.
      if (rv != kImportWrongPassword) break;
    }
  }
  ERR_clear_error();
  if (rv != 0) return rv;
  // A walk can succeed and still find too little, for example certificates alone or an EC key. The
  // contents are emptied then, so a caller sees either a complete result or none.
  if (!contents.key || !contents.certificate || EVP_PKEY_get_base_id(contents.key.get()) != EVP_PKEY_RSA) {
    contents = {};
    return kImportUnsupported;
  }
  return 0;
}

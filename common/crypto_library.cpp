/*
 * Binds the crypto functions used by the credential code from a library opened at run time, once
 * for each process. Binding stops at the first symbol the library lacks, and the whole load then
 * counts as failed.
 */
#include "common/crypto_library.h"

#include "common/runtime_library.h"

namespace {

bool bindCryptoApi(void *library, CryptoApi &api) {
  return bindSymbol(library, "EVP_CIPHER_CTX_new", api.cipherCtxNew) &&
         bindSymbol(library, "EVP_CIPHER_CTX_free", api.cipherCtxFree) &&
         bindSymbol(library, "EVP_aes_256_cbc", api.aes256Cbc) && bindSymbol(library, "EVP_sha1", api.sha1) &&
         bindSymbol(library, "EVP_BytesToKey", api.bytesToKey) &&
         bindSymbol(library, "EVP_DecryptInit_ex", api.decryptInit) &&
         bindSymbol(library, "EVP_DecryptUpdate", api.decryptUpdate) &&
         bindSymbol(library, "EVP_DecryptFinal_ex", api.decryptFinal) &&
         bindSymbol(library, "EVP_EncryptInit_ex", api.encryptInit) &&
         bindSymbol(library, "EVP_EncryptUpdate", api.encryptUpdate) &&
         bindSymbol(library, "EVP_EncryptFinal_ex", api.encryptFinal) &&
         bindSymbol(library, "DES_set_key_unchecked", api.desSetKeyUnchecked) &&
         bindSymbol(library, "DES_ncbc_encrypt", api.desNcbcEncrypt) && bindSymbol(library, "OPENSSL_cleanse", api.cleanse);
}

const CryptoApi *loadCryptoApi(const JobHost *host) {
  // Filled by the bind step, and handed out only when every symbol was found.
  static CryptoApi api;
  bool ok = loadRuntimeLibrary(host, TAV_LIBCRYPTO_SONAME, "stored credentials cannot be read",
                               [](void *library) { return bindCryptoApi(library, api); });
  return ok ? &api : nullptr;
}

}  // namespace

// Only the host of the first call is used; a failed load stays cached as nullptr and is never
// retried.
const CryptoApi *cryptoApi(const JobHost *host) {
  // The library stays loaded for the rest of the process once a job needs it.
  static const CryptoApi *api = loadCryptoApi(host);
  return api;
}

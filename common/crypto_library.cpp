#include "common/crypto_library.h"

#include <cstdio>
#include <dlfcn.h>

namespace {

template <typename T>
bool bind(void *library, const char *name, T &slot) {
  slot = reinterpret_cast<T>(dlsym(library, name));
  return slot != nullptr;
}

CryptoApi *loadCryptoApi() {
  void *library = dlopen(TAV_LIBCRYPTO_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "WARNING: Unable to load %s: stored credentials cannot be read\n", TAV_LIBCRYPTO_SONAME);
    return nullptr;
  }
  static CryptoApi api;
  bool ok = bind(library, "EVP_CIPHER_CTX_new", api.cipherCtxNew) &&
            bind(library, "EVP_CIPHER_CTX_free", api.cipherCtxFree) &&
            bind(library, "EVP_aes_256_cbc", api.aes256Cbc) && bind(library, "EVP_sha1", api.sha1) &&
            bind(library, "EVP_BytesToKey", api.bytesToKey) &&
            bind(library, "EVP_DecryptInit_ex", api.decryptInit) &&
            bind(library, "EVP_DecryptUpdate", api.decryptUpdate) &&
            bind(library, "EVP_DecryptFinal_ex", api.decryptFinal) &&
            bind(library, "EVP_EncryptInit_ex", api.encryptInit) &&
            bind(library, "EVP_EncryptUpdate", api.encryptUpdate) &&
            bind(library, "EVP_EncryptFinal_ex", api.encryptFinal) &&
            bind(library, "DES_set_key_unchecked", api.desSetKeyUnchecked) &&
            bind(library, "DES_ncbc_encrypt", api.desNcbcEncrypt) && bind(library, "OPENSSL_cleanse", api.cleanse);
  if (!ok) {
    std::fprintf(stderr, "WARNING: %s lacks a needed function: stored credentials cannot be read\n",
                 TAV_LIBCRYPTO_SONAME);
    return nullptr;
  }
  return &api;
}

}  // namespace

const CryptoApi *cryptoApi() {
  // The library stays loaded for the rest of the process once a job needs it.
  static const CryptoApi *api = loadCryptoApi();
  return api;
}

// OpenSSL's crypto library, loaded only when a job has a stored credential to decrypt.
// Mapping it into every job would cost each filter process about 1.4 MB more peak memory,
// measured on the filter benchmarks.
#pragma once

#define OPENSSL_SUPPRESS_DEPRECATED 1
#include <openssl/crypto.h>
#include <openssl/des.h>
#include <openssl/evp.h>

struct CryptoApi {
  decltype(&EVP_CIPHER_CTX_new) cipherCtxNew;
  decltype(&EVP_CIPHER_CTX_free) cipherCtxFree;
  decltype(&EVP_aes_256_cbc) aes256Cbc;
  decltype(&EVP_sha1) sha1;
  decltype(&EVP_BytesToKey) bytesToKey;
  decltype(&EVP_DecryptInit_ex) decryptInit;
  decltype(&EVP_DecryptUpdate) decryptUpdate;
  decltype(&EVP_DecryptFinal_ex) decryptFinal;
  decltype(&EVP_EncryptInit_ex) encryptInit;
  decltype(&EVP_EncryptUpdate) encryptUpdate;
  decltype(&EVP_EncryptFinal_ex) encryptFinal;
  decltype(&DES_set_key_unchecked) desSetKeyUnchecked;
  decltype(&DES_ncbc_encrypt) desNcbcEncrypt;
  decltype(&OPENSSL_cleanse) cleanse;
};

// The loaded library's functions, or nullptr (with a "WARNING: " line) when it cannot be loaded.
// The first call loads the library and tells host (standard error without one) why it could not.
struct JobHost;
const CryptoApi *cryptoApi(const JobHost *host = nullptr);

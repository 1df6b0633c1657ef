#include "platform/signature.h"

// clang-format off
#include <windows.h>
#include <wincrypt.h>
#include <wintrust.h>
#include <softpub.h>
// clang-format on

#include <cstdio>

#include "platform/win32/system_library.h"
#include "platform/win32/utf16.h"

namespace krv {
namespace {

// wintrust and crypt32 are not KnownDLLs: imported, they would be searched for beside the
// executable first, so they are loaded from System32 at run time.
struct TrustApi {
    decltype(&::WinVerifyTrust) verify;
    decltype(&::WTHelperProvDataFromStateData) provData;
    decltype(&::WTHelperGetProvSignerFromChain) provSigner;
    decltype(&::CertGetNameStringW) certName;
};

// nullptr when a library or one of its functions is missing.
const TrustApi* trustApi() {
    static const TrustApi* api = []() -> const TrustApi* {
        static TrustApi a{};
        const HMODULE wintrust = loadSystemLibrary(L"wintrust.dll");
        const HMODULE crypt32 = loadSystemLibrary(L"crypt32.dll");
        const bool complete = bindProc(wintrust, a.verify, "WinVerifyTrust") &&
                              bindProc(wintrust, a.provData, "WTHelperProvDataFromStateData") &&
                              bindProc(wintrust, a.provSigner, "WTHelperGetProvSignerFromChain") &&
                              bindProc(crypt32, a.certName, "CertGetNameStringW");
        return complete ? &a : nullptr;
    }();
    return api;
}

// One WinVerifyTrust session; its state is closed on every way out.
class TrustCheck {
public:
    TrustCheck(const TrustApi& api, const std::wstring& path, DWORD revocation) : api_(api) {
        file_.cbStruct = sizeof(file_);
        file_.pcwszFilePath = path.c_str();
        data_.cbStruct = sizeof(data_);
        data_.dwUIChoice = WTD_UI_NONE;
        data_.fdwRevocationChecks = revocation;
        data_.dwUnionChoice = WTD_CHOICE_FILE;
        data_.pFile = &file_;
        data_.dwStateAction = WTD_STATEACTION_VERIFY;
        if (revocation != WTD_REVOKE_NONE) data_.dwProvFlags = WTD_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT;
        status_ = api_.verify(static_cast<HWND>(INVALID_HANDLE_VALUE), &action_, &data_);
    }
    ~TrustCheck() {
        data_.dwStateAction = WTD_STATEACTION_CLOSE;
        api_.verify(static_cast<HWND>(INVALID_HANDLE_VALUE), &action_, &data_);
    }
    TrustCheck(const TrustCheck&) = delete;
    TrustCheck& operator=(const TrustCheck&) = delete;

    LONG status() const { return status_; }

    // The first signer as the check saw it; nullptr when unknown.
    const CRYPT_PROVIDER_SGNR* signer() const {
        CRYPT_PROVIDER_DATA* prov = api_.provData(data_.hWVTStateData);
        return prov ? api_.provSigner(prov, 0, FALSE, 0) : nullptr;
    }

    // True when the signer's chain does not end at a trusted root. WinVerifyTrust already refuses
    // that on Windows; Wine's lets it pass, so it is read from the chain itself.
    bool untrustedChain() const {
        const CRYPT_PROVIDER_SGNR* s = signer();
        if (!s || !s->pChainContext) return true;
        const DWORD bad = CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN | CERT_TRUST_IS_NOT_SIGNATURE_VALID;
        return (s->pChainContext->TrustStatus.dwErrorStatus & bad) != 0;
    }

    // Subject common name of the leaf certificate of the first signer; "" when unknown.
    std::string signerName() const {
        const CRYPT_PROVIDER_SGNR* signer = this->signer();
        if (!signer || signer->csCertChain == 0 || !signer->pasCertChain || !signer->pasCertChain[0].pCert)
            return {};
        PCCERT_CONTEXT leaf = signer->pasCertChain[0].pCert;
        char oid[] = szOID_COMMON_NAME;
        const DWORD n = api_.certName(leaf, CERT_NAME_ATTR_TYPE, 0, oid, nullptr, 0);
        if (n <= 1) return {};
        std::wstring name(n, L'\0');
        api_.certName(leaf, CERT_NAME_ATTR_TYPE, 0, oid, name.data(), n);
        name.resize(n - 1);
        return toUtf8(name);
    }

private:
    const TrustApi& api_;
    GUID action_ = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    WINTRUST_FILE_INFO file_{};
    WINTRUST_DATA data_{};
    LONG status_ = 0;
};

bool revocationUnknown(LONG status) {
    return status == static_cast<LONG>(CERT_E_REVOCATION_FAILURE) ||
           status == static_cast<LONG>(CRYPT_E_REVOCATION_OFFLINE) ||
           status == static_cast<LONG>(CRYPT_E_NO_REVOCATION_CHECK);
}

std::string refusal(LONG status) {
    switch (static_cast<HRESULT>(status)) {
        case TRUST_E_NOSIGNATURE:
        case TRUST_E_SUBJECT_FORM_UNKNOWN:
        case TRUST_E_PROVIDER_UNKNOWN:
            return "le fichier téléchargé n'est pas signé";
        case TRUST_E_BAD_DIGEST:
            return "le fichier téléchargé a été modifié après sa signature";
        case CERT_E_UNTRUSTEDROOT:
        case CERT_E_CHAINING:
        case CERT_E_UNTRUSTEDTESTROOT:
            return "la signature du fichier téléchargé ne vient pas d'une autorité de confiance";
        case CERT_E_REVOKED:
        case CRYPT_E_REVOKED:
            return "le certificat qui signe le fichier téléchargé a été révoqué";
        case CERT_E_EXPIRED:
            return "le certificat qui signe le fichier téléchargé a expiré";
        case TRUST_E_EXPLICIT_DISTRUST:
            return "la signature du fichier téléchargé est explicitement refusée par Windows";
        default: {
            char code[16];
            std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(status));
            return std::string("la signature du fichier téléchargé n'est pas valide (") + code + ")";
        }
    }
}

Error verdict(const TrustCheck& check, const std::string& signer) {
    if (check.status() != 0) return Error(refusal(check.status()));
    if (check.untrustedChain()) return Error(refusal(static_cast<LONG>(CERT_E_UNTRUSTEDROOT)));
    if (check.signerName() != signer) return Error("le fichier téléchargé n'est pas signé par " + signer);
    return {};
}

}  // namespace

Error checkSignature(const std::string& path, const std::string& signer) {
    const TrustApi* api = trustApi();
    if (!api) return Error("la vérification des signatures est indisponible sur ce système");
    const std::wstring wpath = toWidePath(path);
    TrustCheck full(*api, wpath, WTD_REVOKE_WHOLECHAIN);
    if (!revocationUnknown(full.status())) return verdict(full, signer);
    // Revocation servers unreachable (offline, proxy): everything else still has to hold.
    TrustCheck offline(*api, wpath, WTD_REVOKE_NONE);
    return verdict(offline, signer);
}

}  // namespace krv

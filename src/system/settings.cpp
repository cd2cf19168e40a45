/*
 * Answers each deployment setting from text fixed in the build, which a non-empty environment
 * variable replaces for the hosts, the port, the addresses, the portal client code and the group
 * number. The version text, the update key and the two update limits consult no variable. Nothing
 * is kept here between calls, so each call works its answer out again.
 */
#include "system/settings.h"

#include <cstdlib>

#include "system/gbk.h"
#include "system/process.h"

namespace kefan::settings {

namespace {

// An empty variable gives the built-in text, so the environment can replace a setting but not
// blank it. The conversion comes after the choice, so both sources must be UTF-8.
std::string Value(const char* variable, const char* builtIn) {
    const std::string value = EnvironmentValue(variable);
    return Utf8ToGbk(value.empty() ? builtIn : value);
}

// A limit written into the build; one that is no number gives 0, which refuses every update
// rather than lifting the limit.
std::int64_t ByteCount(const char* text) {
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    // The whole text must be a number: strtoll leaves end at the first character it cannot use, so
    // "100" gives 100 while "100MB" and "-5" give 0.
    return end != text && *end == '\0' && value > 0 ? value : 0;
}

}  // namespace

std::string ConfigServerHost() {
    return Value("KEFAN_CONFIG_SERVER_HOST", KEFAN_SETTING_ConfigServerHost);
}
std::string UpdateServerHost() {
    return Value("KEFAN_UPDATE_SERVER_HOST", KEFAN_SETTING_UpdateServerHost);
}
int UpdateServerPort() {
    const std::string port = Value("KEFAN_UPDATE_SERVER_PORT", KEFAN_SETTING_UpdateServerPort);
    const int value = std::atoi(port.c_str());
    // A port outside 1 to 65535 falls back to 80, the standard HTTP port: "8080" gives 8080, while
    // "0", "70000" and "abc" give 80.
    return value > 0 && value < 65536 ? value : 80;
}
std::string ParsingServiceHost() {
    return Value("KEFAN_PARSING_SERVICE_HOST", KEFAN_SETTING_ParsingServiceHost);
}
std::string PortalHost() { return Value("KEFAN_PORTAL_HOST", KEFAN_SETTING_PortalHost); }
std::string PortalClientCode() {
    return Value("KEFAN_PORTAL_CLIENT_CODE", KEFAN_SETTING_PortalClientCode);
}
std::string BtSearchHost() { return Value("KEFAN_BT_SEARCH_HOST", KEFAN_SETTING_BtSearchHost); }
std::string PictureHost() { return Value("KEFAN_PICTURE_HOST", KEFAN_SETTING_PictureHost); }
std::string MakerWebHost() { return Value("KEFAN_MAKER_WEB_HOST", KEFAN_SETTING_MakerWebHost); }
std::string SupportGroupNumber() {
    return Value("KEFAN_SUPPORT_GROUP_NUMBER", KEFAN_SETTING_SupportGroupNumber);
}
std::string GroupJoinLinkUrl() {
    return Value("KEFAN_GROUP_JOIN_LINK_URL", KEFAN_SETTING_GroupJoinLinkUrl);
}
std::string DonationPageUrl() {
    return Value("KEFAN_DONATION_PAGE_URL", KEFAN_SETTING_DonationPageUrl);
}
std::string AuthorChatLinkUrl() {
    return Value("KEFAN_AUTHOR_CHAT_LINK_URL", KEFAN_SETTING_AuthorChatLinkUrl);
}
std::string BuiltInVersionText() { return Utf8ToGbk(KEFAN_SETTING_BuiltInVersionText); }
std::string UpdatePublicKey() { return KEFAN_SETTING_UpdatePublicKey; }
std::int64_t UpdatePackageMaxBytes() { return ByteCount(KEFAN_SETTING_UpdatePackageMaxBytes); }
std::int64_t UpdateUnpackedMaxBytes() { return ByteCount(KEFAN_SETTING_UpdateUnpackedMaxBytes); }

}  // namespace kefan::settings

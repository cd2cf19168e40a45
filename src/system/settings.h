#pragma once

#include <cstdint>
#include <string>

// Deployment settings. Each is fixed when the build is configured; hosts, ports and addresses
// can be overridden at run time by KEFAN_<NAME> environment variables (tests and the demo point
// them at loopback). Texts are GBK, like all text in the program.
namespace kefan::settings {

std::string ConfigServerHost();
std::string UpdateServerHost();
int UpdateServerPort();
std::string ParsingServiceHost();
std::string PortalHost();
std::string PortalClientCode();
std::string BtSearchHost();
std::string PictureHost();
std::string MakerWebHost();
std::string SupportGroupNumber();
std::string GroupJoinLinkUrl();
std::string DonationPageUrl();
std::string AuthorChatLinkUrl();
// Compile-time only.
std::string BuiltInVersionText();
std::string UpdatePublicKey();
// Limits of an update, in bytes: the package as downloaded, and all it unpacks to.
std::int64_t UpdatePackageMaxBytes();
std::int64_t UpdateUnpackedMaxBytes();

}  // namespace kefan::settings

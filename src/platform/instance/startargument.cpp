#include "platform/instance/startargument.h"

#include <QByteArray>
#include <QUrl>
#include <cctype>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "system/files.h"

namespace kefan {

namespace {

bool StartsWithFileScheme(const std::string& text) {
    static constexpr char kScheme[] = "file:";
    if (text.size() < sizeof kScheme - 1) return false;
    for (std::size_t i = 0; i + 1 < sizeof kScheme; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != kScheme[i]) return false;
    }
    return true;
}

std::string_view WithoutLeadingBlanks(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
    return text;
}

}  // namespace

bool IsFileUrl(const std::string& text) {
    return StartsWithFileScheme(std::string(WithoutLeadingBlanks(text)));
}

std::string LocalPathOfFileUrl(const std::string& given) {
    const std::string_view text = WithoutLeadingBlanks(given);
    if (!StartsWithFileScheme(std::string(text))) return {};
    const QUrl url(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    const QString host = url.host();
    if (!url.isValid() || !(host.isEmpty() || host == QStringLiteral("localhost"))) return {};
    // Decoded as bytes: a name that is not UTF-8 must reach the system unchanged.
    const QByteArray path =
        QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    if (!path.startsWith('/') || path.contains('\0')) return {};
    return path.toStdString();
}

std::string CurrentFolder() {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    return error ? std::string() : FileSystemPathName(folder);
}

std::string StartArgumentFrom(const std::string& given, const std::string& folder) {
    if (StartsWithFileScheme(given)) {
        const std::string path = LocalPathOfFileUrl(given);
        return path.empty() ? given : path;
    }
    if (given.empty() || folder.empty() || FileSystemPath(given).is_absolute()) {
        return given;
    }
    const std::string resolved =
        FileSystemPathName((FileSystemPath(folder) / FileSystemPath(given)).lexically_normal());
    return FileExists(resolved) ? resolved : given;
}

bool NamesLocalFile(const std::string& argument) {
    return FileSystemPath(argument).is_absolute() || FileExists(argument);
}

}  // namespace kefan

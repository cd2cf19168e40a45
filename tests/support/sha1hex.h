#pragma once

#include <QCryptographicHash>
#include <string>

// The SHA-1 of bytes in lower-case hex, worked out apart from the program's own SHA-1.
inline std::string Sha1Hex(const std::string& bytes) {
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha1)
        .toHex()
        .toStdString();
}

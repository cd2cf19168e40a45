#include "system/process.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QThread>

namespace kefan {

std::string ProgramDirectory() {
    return QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
}

std::string RunningExecutablePath() {
    return QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString();
}

bool StartDetached(const std::string& program, const std::string& workingDir) {
    QProcess process;
    process.setProgram(QFile::decodeName(QByteArray::fromStdString(program)));
    process.setWorkingDirectory(QFile::decodeName(QByteArray::fromStdString(workingDir)));
    return process.startDetached();
}

void Pause(int ms) { QThread::msleep(static_cast<unsigned long>(ms)); }

}  // namespace kefan

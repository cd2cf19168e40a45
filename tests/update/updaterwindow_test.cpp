// The update window's look: both faces rendered without a display.

#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <cstdlib>

#include "../support/design.h"
#include "../support/tempfile.h"
#include "update/updater.h"
#include "update/updaterwindow.h"

using namespace kefan;

namespace {

// Renders both faces of the update window; KEFAN_SCREENSHOT names a file to save them to
// ("-failure" is added for the second).
TEST(UpdaterWindowLook, Renders) {
    TempDir dir;
    UpdaterWindow window(UpdateTarget{dir.Path().string(), "", "", ""});
    window.进度条1.SetPosition(42);
    window.Show();
    const QImage progress = window.Widget()->grab().toImage();
    ASSERT_EQ(progress.size(), QSize(design::kUpdaterWidth, design::kUpdaterHeight));
    // The bar's filled part is the accent colour, not the window's background.
    const QColor filled = progress.pixelColor(30, 47);
    const QColor empty = progress.pixelColor(300, 47);
    EXPECT_GT(filled.red(), 200);
    EXPECT_LT(empty.red(), 60);
    ShowUpdateFailure(window, FolderLockedText());  // the longest sentence
    EXPECT_FALSE(window.进度条1.Visible());
    EXPECT_TRUE(window.关闭.Visible());
    const QImage failure = window.Widget()->grab().toImage();
    if (const char* path = std::getenv("KEFAN_SCREENSHOT")) {
        const QString name = QString::fromLocal8Bit(path);
        EXPECT_TRUE(progress.save(name));
        EXPECT_TRUE(failure.save(
            QString(name).replace(QStringLiteral(".png"), QStringLiteral("-failure.png"))));
    }
}

}  // namespace

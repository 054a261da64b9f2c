// Screenshots of the frame and of a message box, written to the build's
// qt-screenshots folder, where people look at what the back end draws.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <atomic>

#include "platform/icon_code.h"
#include "platform/qt/qt_test_support.h"

namespace kv::platform::qt {
namespace {

using test_support::ClickBoxButton;
using test_support::OnGui;
using test_support::VisibleMessageBox;
using test_support::WaitUntil;

class QtScreenshotTest : public test_support::QtTest {};

// Saves a grab of `widget` as `name` in the screenshot folder; the path.
QString SaveGrab(QWidget* widget, const QString& name) {
  QDir().mkpath(KV_QT_SCREENSHOT_DIR);
  const QString path = QString(KV_QT_SCREENSHOT_DIR) + "/" + name;
  QFile::remove(path);
  widget->grab().save(path, "PNG");
  return path;
}

// Whether the file is a PNG image of at least the given size.
void ExpectPng(const QString& path, QSize at_least) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  const QByteArray head = file.read(8);
  EXPECT_EQ(head, QByteArray("\x89PNG\r\n\x1a\n", 8)) << path.toStdString();
  EXPECT_GT(file.size(), 100) << path.toStdString();
  const QImage image(path);
  EXPECT_GE(image.width(), at_least.width()) << path.toStdString();
  EXPECT_GE(image.height(), at_least.height()) << path.toStdString();
  // Not a blank picture: the frame's menus and texts are drawn.
  bool varied = false;
  const QRgb first = image.pixel(0, 0);
  for (int y = 0; y < image.height() && !varied; y += 3) {
    for (int x = 0; x < image.width() && !varied; x += 3) varied = image.pixel(x, y) != first;
  }
  EXPECT_TRUE(varied) << path.toStdString();
}

TEST_F(QtScreenshotTest, TheFrameWithAChildWindowAndAMessageBoxAreSavedAsPngs) {
  QString frame_path;
  QString box_path;
  RunProgram([&](QtBackend& ws) {
    const WindowId frame = ws.OpenWindow(test_support::TestFrame());
    const WindowId child = ws.OpenWindow(test_support::ChildWindow("People"));
    ASSERT_TRUE(ws.SetListRows(child, 1, {{"AK", "Alaska"}, {"IL", "Illinois"}}));
    ASSERT_TRUE(ws.SelectListRow(child, 1, 2));
    OnGui([&] { frame_path = SaveGrab(ws.WidgetOf(frame), "frame.png"); });

    std::atomic<uint32_t> answer{0};
    const int32_t asker = ws.StartProcedure(
        "Asker",
        [&] {
          MessageBoxRequest request;
          request.caption = "Duplicate Key Error";
          request.text = "Adding this record creates a duplicate entry for the key: by State";
          request.icon = StandardIconCode(kIconExclamation);
          request.buttons = kButtonOk;
          answer = ws.ShowMessage(request);
        },
        25000);
    ASSERT_TRUE(WaitUntil([] { return VisibleMessageBox("Duplicate Key Error") != nullptr; }));
    OnGui([&] { box_path = SaveGrab(VisibleMessageBox("Duplicate Key Error"), "message-box.png"); });
    ASSERT_TRUE(ClickBoxButton("Duplicate Key Error", "Ok"));
    ASSERT_TRUE(WaitForThread(asker));
    EXPECT_EQ(answer.load(), kButtonOk);
  });
  ExpectPng(frame_path, QSize(640, 420));
  ExpectPng(box_path, QSize(100, 50));
}

}  // namespace
}  // namespace kv::platform::qt

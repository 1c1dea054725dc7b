#include "settings/window_place.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "platform/twips.h"

namespace tessel::settings {

using platform::PixelsToTwips;
using platform::TwipsToPixels;

namespace {

// A frame that no screen shows any part of goes back to the default place on the primary screen.
QPoint OnSomeScreen(const QRect& frame, WindowKey left, WindowKey top) {
    const auto screens = QGuiApplication::screens();
    if (screens.isEmpty()) return frame.topLeft();
    for (const QScreen* s : screens)
        if (s->availableGeometry().intersects(frame)) return frame.topLeft();
    QRect primary = QGuiApplication::primaryScreen()->availableGeometry();
    return primary.topLeft() +
           QPoint(TwipsToPixels(WindowKeyDefault(left)), TwipsToPixels(WindowKeyDefault(top)));
}

// The stored size is the outer size, frame included, but a window learns its
// frame only once the window system has shown it. Until then the frame counts
// as 0; this fixes the size once the real frame is known, so that a window does
// not grow by its frame at every unload and load.
class FrameCorrection final : public QObject {
public:
    FrameCorrection(QWidget* window, QSize outer) : QObject(window), window_(window), outer_(outer) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
                                   event->type() == QEvent::Show)) {
            const QSize frame = window_->frameGeometry().size() - window_->size();
            if (!frame.isEmpty() && frame != QSize(0, 0)) {
                window_->removeEventFilter(this);
                window_->resize((outer_ - frame).expandedTo(QSize(1, 1)));
                deleteLater();
            }
        }
        return false;
    }

private:
    QWidget* window_;
    QSize outer_;
};

}  // namespace

void RestoreWindowPosition(QWidget* window, const SettingsStore& store, WindowKey left, WindowKey top) {
    QPoint p(TwipsToPixels(ReadWindowKey(store, left)), TwipsToPixels(ReadWindowKey(store, top)));
    QSize size = window->frameGeometry().size();
    window->move(OnSomeScreen(QRect(p, size.isValid() ? size : QSize(1, 1)), left, top));
}

void RestoreWindowGeometry(QWidget* window, const SettingsStore& store, WindowKey left, WindowKey top,
                           WindowKey width, WindowKey height) {
    // The frame's own share of the outer size, as far as the window system has told it yet.
    QSize frame = window->frameGeometry().size() - window->size();
    QSize outer(TwipsToPixels(ReadWindowKey(store, width)), TwipsToPixels(ReadWindowKey(store, height)));
    QSize inner = (outer - frame).expandedTo(QSize(1, 1));
    window->resize(inner);
    if (frame.width() <= 0 && frame.height() <= 0) {
        new FrameCorrection(window, outer);
    }
    RestoreWindowPosition(window, store, left, top);
}

void StoreWindowPosition(const QWidget* window, SettingsStore& store, WindowKey left, WindowKey top) {
    QPoint p = window->pos();
    WriteWindowKey(store, left, PixelsToTwips(p.x()));
    WriteWindowKey(store, top, PixelsToTwips(p.y()));
}

void StoreWindowGeometry(const QWidget* window, SettingsStore& store, WindowKey left, WindowKey top,
                         WindowKey width, WindowKey height) {
    StoreWindowPosition(window, store, left, top);
    QSize outer = window->frameGeometry().size();
    WriteWindowKey(store, width, PixelsToTwips(outer.width()));
    WriteWindowKey(store, height, PixelsToTwips(outer.height()));
}

}  // namespace tessel::settings

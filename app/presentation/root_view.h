#pragma once

#include <QPointer>
#include <QWidget>

class QStackedWidget;

namespace tolvane {

class Navigator;
class NoInternetBar;
class Overlay;

// The application's root: the navigator's stack of pages filling the window, the "No Internet" strip under
// it, and the overlay layer above both. A click outside a text field ends editing; the mouse's back button
// is the user's back action.
class RootView : public QWidget {
  Q_OBJECT
 public:
  explicit RootView(QWidget* parent = nullptr);
  ~RootView() override;

  Navigator& navigator() const { return *navigator_; }
  Overlay& overlay() const { return *overlay_; }
  QStackedWidget* pages() const { return pages_; }
  NoInternetBar* noInternetBar() const { return noInternet_; }

  // The splash picture alone, before any route exists: what the first frame shows while the services start.
  void showStartupSplash();
  // Defines the routes and opens "/" in place of the start-up splash. Done once, after the services are up.
  void start();
  // Takes the call's remote-audio sink: an invisible view above every page, for the window's whole life.
  void setRemoteAudioSink(QWidget* sink);
  // A page that states a start-up failure in plain words; the window never stays empty.
  void showStartupError(const QString& message);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QStackedWidget* pages_;
  NoInternetBar* noInternet_;
  Navigator* navigator_;
  Overlay* overlay_;
  QPointer<QWidget> startupSplash_;
};

}  // namespace tolvane

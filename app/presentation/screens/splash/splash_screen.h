#pragma once

#include <QPointer>
#include <QWidget>

namespace tolvane {

class ImageWidget;
class SplashController;

// "/": the animated logo over the background picture while the controller decides where to go. Without a
// controller it is the still picture the window shows while the services start.
class SplashScreen : public QWidget {
  Q_OBJECT
 public:
  explicit SplashScreen(SplashController* controller, QWidget* parent = nullptr);

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  void startAnimations();
  QPointer<SplashController> controller_;
  ImageWidget* background_;
  ImageWidget* logo_;
};

}  // namespace tolvane

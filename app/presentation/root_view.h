#pragma once

#include <QStackedWidget>

namespace tolvane {

// The application's root: the stack that holds every page.
class RootView : public QStackedWidget {
  Q_OBJECT
 public:
  explicit RootView(QWidget* parent = nullptr);
  // A page that states a start-up failure in plain words; the window never stays empty.
  void showStartupError(const QString& message);
};

}  // namespace tolvane

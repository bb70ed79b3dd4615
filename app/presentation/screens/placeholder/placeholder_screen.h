#pragma once

#include <QWidget>

namespace tolvane {

// The page of a route whose screen has not been built yet: its name, so navigation can be followed.
class PlaceholderScreen : public QWidget {
  Q_OBJECT
 public:
  explicit PlaceholderScreen(const QString& route, QWidget* parent = nullptr);
};

}  // namespace tolvane

#pragma once

#include <QColor>
#include <QWidget>
#include <functional>
#include <optional>

namespace tolvane {

// What an empty list shows: a picture, an optional title and subtitle, and a "Refresh" button when the list
// can be reloaded.
class EmptyContent : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    QString title;
    QString subtitle;
    std::function<void()> onRefresh;
    char32_t icon = 0xE156;
    std::optional<QColor> textColor;
    std::optional<QColor> iconColor;
  };
  explicit EmptyContent(Options options, QWidget* parent = nullptr);
};

}  // namespace tolvane

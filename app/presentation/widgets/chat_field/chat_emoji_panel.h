#pragma once

// The composer's emoji panel: faces and hands on two tabs, eight to a row; a pick goes to `onPick`.

#include <QStringList>
#include <QWidget>
#include <functional>

namespace tolvane {

class ChatEmojiPanel : public QWidget {
  Q_OBJECT
 public:
  ChatEmojiPanel(std::function<void(const QString&)> onPick, int height, QWidget* parent = nullptr);

  static const QStringList& faces();
  static const QStringList& hands();
};

}  // namespace tolvane

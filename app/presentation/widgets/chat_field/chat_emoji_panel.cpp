#include "presentation/widgets/chat_field/chat_emoji_panel.h"

#include <QGridLayout>
#include <QScrollArea>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolvane {

namespace {

QStringList split(const QString& spaced) { return spaced.split(QLatin1Char(' '), Qt::SkipEmptyParts); }

QWidget* grid(const QStringList& emojis, const std::function<void(const QString&)>& onPick) {
  auto* page = new QWidget;
  auto* layout = new QGridLayout(page);
  layout->setContentsMargins(4, 8, 4, 8);
  layout->setSpacing(4);
  QFont font = page->font();
  font.setFamilies({font.family(), "Segoe UI Emoji", "Apple Color Emoji", "Noto Color Emoji"});
  font.setPixelSize(26);
  for (qsizetype i = 0; i < emojis.size(); ++i) {
    auto* cell = new QToolButton(page);
    cell->setText(emojis[i]);
    cell->setFont(font);
    cell->setAutoRaise(true);
    cell->setFixedSize(40, 40);
    QObject::connect(cell, &QToolButton::clicked, page, [onPick, emoji = emojis[i]] { onPick(emoji); });
    layout->addWidget(cell, int(i / 8), int(i % 8));
  }
  auto* scroll = new QScrollArea;
  scroll->setWidget(page);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  return scroll;
}

}  // namespace

const QStringList& ChatEmojiPanel::faces() {
  static const QStringList list = split(QStringLiteral(
      "😀 😃 😄 😁 😆 😅 😂 🤣 😊 😇 🙂 😉 😍 🥰 😘 😗 😚 😙 😋 😛 😜 🤪 😝 🤑 🤗 🤭 🤫 🤔 🤐 🤨 😐 😑 😶 😏 😒 🙄 "
      "😬 🤥 😌 😔 😪 🤤 😴 😷 🤒 🤕 🤢 🤮 🤧 🥵 🥶 🥴 😵 🤯 🤠 🥳 😎 🤓 🧐 😕 😟 🙁 ☹️ 😮 😯 😲 😳 🥺 😦 😧 "
      "😨 😰 😥 😢 😭 😱 😖 😣 😞 😓 😩 😫 🥱 😤 😡 😠 🤬 😈 👿"));
  return list;
}

const QStringList& ChatEmojiPanel::hands() {
  static const QStringList list = split(QStringLiteral(
      "👋 🤚 🖐️ ✋ 🖖 👌 🤌 🤏 ✌️ 🤞 🤟 🤘 🤙 👈 👉 👆 🖕 👇 ☝️ 👍 👎 ✊ 👊 🤛 🤜 👏 🙌 👐 🤲 🤝 🙏 💪"));
  return list;
}

ChatEmojiPanel::ChatEmojiPanel(std::function<void(const QString&)> onPick, int height, QWidget* parent)
    : QWidget(parent) {
  setFixedHeight(height);
  auto* tabs = new QTabWidget(this);
  tabs->addTab(grid(faces(), onPick), QStringLiteral("😀"));
  tabs->addTab(grid(hands(), onPick), QStringLiteral("👋"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(tabs);
}

}  // namespace tolvane

/*
 * Builds a two-tab emoji picker in which each tab is a scrollable grid of flat buttons made from
 * one of two fixed lists. A click hands that button's emoji to the callback given to the
 * constructor, and the picker keeps no selection of its own. The grid page remembers its cells so
 * that it can resize them to fill eight columns whenever its width changes. The caller fixes the
 * panel's height, so a longer list scrolls inside its tab.
 */
#include "presentation/widgets/chat_field/chat_emoji_panel.h"

#include <QGridLayout>
#include <QScrollArea>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tolvane {

namespace {

// Blanks separate the entries, so an emoji made of several code points stays in one piece.
QStringList split(const QString& spaced) { return spaced.split(QLatin1Char(' '), Qt::SkipEmptyParts); }

constexpr int kEmojiColumns = 8;
constexpr int kEmojiGap = 4;
constexpr int kEmojiSidePadding = 4;
constexpr int kEmojiEndPadding = 8;

// Eight columns across whatever width the panel has, each cell as high as it is wide.
class EmojiGridPage : public QWidget {
 public:
  using QWidget::QWidget;
  QList<QToolButton*> cells;

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    // Padding and the seven gaps come off first: at 360 px wide, (360 - 8 - 28) / 8 gives cells of
    // 40 px. The division rounds down so that eight cells still fit.
    const int side = std::max(24, (width() - 2 * kEmojiSidePadding - (kEmojiColumns - 1) * kEmojiGap) / kEmojiColumns);
    for (QToolButton* cell : cells) cell->setFixedSize(side, side);
    // Rows round up: 9 cells give (9 + 7) / 8 = 2 rows, and at 40 px the page needs 80 + 4 + 16 =
    // 100 px.
    const int rows = (static_cast<int>(cells.size()) + kEmojiColumns - 1) / kEmojiColumns;
    setMinimumHeight(rows * side + std::max(0, rows - 1) * kEmojiGap + 2 * kEmojiEndPadding);
  }
};

QWidget* grid(const QStringList& emojis, const std::function<void(const QString&)>& onPick) {
  auto* page = new EmojiGridPage;
  auto* layout = new QGridLayout(page);
  layout->setContentsMargins(kEmojiSidePadding, kEmojiEndPadding, kEmojiSidePadding, kEmojiEndPadding);
  layout->setSpacing(kEmojiGap);
  layout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  QFont font = page->font();
  font.setFamilies({font.family(), "Segoe UI Emoji", "Apple Color Emoji", "Noto Color Emoji"});
  font.setPixelSize(26);
  for (qsizetype i = 0; i < emojis.size(); ++i) {
    auto* cell = new QToolButton(page);
    cell->setObjectName(QStringLiteral("EmojiCell"));
    cell->setText(emojis[i]);
    cell->setFont(font);
    cell->setAutoRaise(true);
    // A starting size only; the page's resize handler replaces it.
    cell->setFixedSize(40, 40);
    cell->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 8px; }"
                                       " QToolButton:hover, QToolButton:pressed { background: rgba(255, 255, 255, 20); }"));
    // Both captures are copies, because the click comes after this function has returned.
    QObject::connect(cell, &QToolButton::clicked, page, [onPick, emoji = emojis[i]] { onPick(emoji); });
    layout->addWidget(cell, int(i / kEmojiColumns), int(i % kEmojiColumns));
    page->cells << cell;
  }
  auto* scroll = new QScrollArea;
  scroll->setWidget(page);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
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

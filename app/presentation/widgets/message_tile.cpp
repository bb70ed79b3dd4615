/*
 * Builds one row of a conversation list as a card around a body widget. tileBody lays out the
 * avatar and the text lines from a Content, and both the constructor and setContent go through it,
 * so an updated tile looks like a new one. The tile keeps its content to compare the next one
 * with, and its tap callback to give to a rebuilt body.
 */
#include "presentation/widgets/message_tile.h"

#include "presentation/widgets/elided_label.h"
#include "presentation/widgets/name_avatar.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace tolvane {
namespace {

constexpr auto kGrey = "#7A8194";

ElidedLabel* elidedLine(const QString& text, const QColor& color, int pixelSize, QFont::Weight weight,
                        QWidget* parent) {
  auto* label = new ElidedLabel(text, 1, parent);
  QFont font = label->font();
  font.setPixelSize(pixelSize);
  font.setWeight(weight);
  label->setFont(font);
  label->setColor(color);
  return label;
}

QLabel* styled(const QString& text, const QString& style, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setStyleSheet(style);
  return label;
}

// The body is made without a parent, as the caller hands it to the card. The tap goes to the
// avatar here and, in the constructor, to the card as well.
QWidget* tileBody(const MessageTile::Content& c, const std::function<void()>& onTap) {
  auto* body = new QWidget;
  auto* row = new QHBoxLayout(body);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(c.compact ? 12 : 16);
  row->addWidget(new NameAvatar(c.title, {.diameter = c.compact ? 32.0 : 40.0, .showIcon = c.isGroup, .onTap = onTap}, body),
                 0, Qt::AlignVCenter);
  auto* lines = new QVBoxLayout;
  lines->setSpacing(2);
  const int small = c.compact ? 11 : 12;
  auto* first = new QHBoxLayout;
  auto* title = elidedLine(c.title, Qt::white, c.compact ? 14 : 16, QFont::Medium, body);
  first->addWidget(title, 1);
  // A count of zero or below shows no badge, and the title then has the whole line.
  if (c.unreadCount > 0) {
    auto* badge = styled(QString::number(c.unreadCount),
                         QStringLiteral("background:rgba(52,200,90,0.18);color:#34C85A;font-weight:700;"
                                        "border-radius:10px;padding:1px 6px;font-size:%1px;").arg(small),
                         body);
    badge->setObjectName(QStringLiteral("unreadBadge"));
    badge->setAlignment(Qt::AlignCenter);
    // Room for the count beside the stylesheet's padding: the label's own hint leaves the padding out.
    QFont bold = badge->font();
    bold.setPixelSize(small);
    bold.setBold(true);
    const QSize text = QFontMetrics(bold).size(Qt::TextSingleLine, badge->text());
    // The 16 and 6 are the padding of both sides, 12 and 2, plus 4 spare pixels each. A text 7
    // wide gives a badge 23 wide, one 3 wide stays at 20.
    badge->setMinimumSize(std::max(20, text.width() + 16), text.height() + 6);
    first->addWidget(badge);
  }
  lines->addLayout(first);
  // The time shares this line, so it shows only beside a subtitle.
  if (!c.subtitle.isEmpty()) {
    const QString tone = c.unreadCount > 0 ? QStringLiteral("#FFFFFF") : QString::fromLatin1(kGrey);
    auto* second = new QHBoxLayout;
    second->addWidget(elidedLine(c.subtitle, QColor(tone), small, QFont::Normal, body), 1);
    second->addWidget(styled(c.time, QStringLiteral("color:%1;font-size:%2px;").arg(tone).arg(small), body));
    lines->addLayout(second);
  }
  if (!c.caption.isEmpty()) {
    lines->addWidget(elidedLine(c.caption, QColor(QString::fromLatin1(kGrey)), small - 1, QFont::Normal, body));
  }
  row->addLayout(lines, 1);
  return body;
}

QMargins paddingOf(bool compact) { return compact ? QMargins(10, 6, 6, 6) : QMargins(12, 10, 8, 10); }

}  // namespace

// The base class is initialised before the members, so tileBody and the card read content and
// onTap before they are moved from.
MessageTile::MessageTile(Content content, std::function<void()> onTap, QWidget* parent)
    : HoverListCard(tileBody(content, onTap), onTap, paddingOf(content.compact), content.position, parent),
      content_(std::move(content)),
      onTap_(std::move(onTap)) {
  setObjectName(QStringLiteral("messageTile"));
  setCursor(Qt::PointingHandCursor);
}

void MessageTile::setContent(Content content) {
  // The copy borrows the old position, so the comparison ignores it: a tile that only changes its
  // place in the stack keeps its body and gets just a new shape.
  Content placedAsBefore = content;
  placedAsBefore.position = content_.position;
  if (!(placedAsBefore == content_)) replaceChild(tileBody(content, onTap_));
  setShape(paddingOf(content.compact), content.position);
  content_ = std::move(content);
}

}  // namespace tolvane

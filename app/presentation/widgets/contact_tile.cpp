/*
 * Assembles one contact row from its options: an avatar, a name and one trailing button, wrapped
 * in a hover card. Whether the phone number is empty decides the trailing button, and the
 * callbacks that are set decide the menu's items. The open callback is shared by the avatar, the
 * card and the arrow. The tile keeps no copy of the options, so a changed contact needs a new
 * tile.
 */
#include "presentation/widgets/contact_tile.h"

#include "core/locales/translate.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/elided_label.h"
#include "presentation/widgets/name_avatar.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QRegularExpression>
#include <QToolButton>

namespace tolvane {
namespace {

QToolButton* roundButton(char32_t glyph, const QString& objectName, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(objectName);
  button->setAutoRaise(true);
  button->setFixedSize(36, 36);
  button->setIcon(icons::icon(glyph, palette::white(), 20));
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

}  // namespace

// At least one character is needed, so an empty name is not number-like. "(12) 34-56" matches and
// "Anna 2" does not. The expression is static so that it is compiled once rather than for each
// row.
bool nameIsNumberLike(const QString& name) {
  static const QRegularExpression numberLike(QStringLiteral("^[\\d\\-\\(\\)\\+\\s]+$"));
  return numberLike.match(name).hasMatch();
}

ContactTile::ContactTile(ContactTileOptions options, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ContactTile"));
  // Created without a parent and handed to the HoverListCard at the end, once its row is filled.
  auto* body = new QWidget;
  auto* row = new QHBoxLayout(body);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  row->addWidget(new NameAvatar(options.name, {.diameter = options.compact ? 32.0 : 40.0, .onTap = options.onOpen}, body));
  name_ = new ElidedLabel(options.name, 1, body);
  name_->setObjectName(QStringLiteral("ContactTileName"));
  name_->setFont(themeFont(options.compact ? 14 : 16, 500));
  name_->setColor(nameIsNumberLike(options.name) ? palette::argb(0xFF7A8194) : palette::white());
  row->addWidget(name_, 1, Qt::AlignVCenter);
  if (!options.phoneNumber.isEmpty()) {
    menuButton_ = roundButton(icons::moreVert, QStringLiteral("ContactTileMenu"), body);
    // The menu is a child of its button and is destroyed with it.
    menu_ = new QMenu(menuButton_);
    menu_->setObjectName(QStringLiteral("ContactTileMenuList"));
    const auto item = [this](char32_t glyph, const QString& label, std::function<void()> action) {
      QAction* entry = menu_->addAction(icons::icon(glyph, palette::white(), 20), label, std::move(action));
      // The object name is the translated label, so a lookup by name depends on the current
      // language.
      entry->setObjectName(label);
    };
    // An item is added only if its callback is set, so the order stays edit, text, call whichever
    // are left out.
    if (options.onEdit) item(icons::edit, translate(QStringLiteral("editContact")), options.onEdit);
    if (options.onMessage) item(icons::sms, translate(QStringLiteral("Text")), options.onMessage);
    if (options.onCall) item(icons::call, translate(QStringLiteral("Call")), options.onCall);
    // The x offset is the button's width minus the menu's: with a 36 wide button and a 160 wide
    // menu it is -124, so the menu starts 124 to the left of the button.
    connect(menuButton_, &QToolButton::clicked, this, [this] {
      // Under the button and ending at its right edge: the button sits at the row's end.
      menu_->popup(menuButton_->mapToGlobal(QPoint(menuButton_->width() - menu_->sizeHint().width(),
                                                   menuButton_->height())));
    });
    row->addWidget(menuButton_);
  } else {
    arrow_ = roundButton(icons::chevronRight, QStringLiteral("ContactTileOpen"), body);
    // The callback is copied into the lambda because `options` ends with the constructor. It may
    // be empty, hence the test before the call.
    connect(arrow_, &QToolButton::clicked, this, [open = options.onOpen] {
      if (open) open();
    });
    row->addWidget(arrow_);
  }
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(new HoverListCard(body, options.onOpen, QMargins(12, options.compact ? 6 : 10, 8, options.compact ? 6 : 10),
                                      options.position, this));
}

}  // namespace tolvane

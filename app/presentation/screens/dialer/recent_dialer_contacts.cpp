/*
 * Shows the dialer's recent contacts as a centred row of chips. A change of the contacts, of the
 * width or of the compact mode leads to `rebuild`, which works out how many chips fit and replaces
 * them all, unless the key in `shownFor_` says that the same row is already up. Whatever alters
 * the chips without altering that key must first reset it to -1. A tapped chip hands its contact
 * to the dialer controller.
 */
#include "presentation/screens/dialer/recent_dialer_contacts.h"

#include "presentation/screens/dialer/dialer_controller.h"
#include "presentation/screens/dialer/recent_contact_label.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/elided_label.h"
#include "presentation/widgets/name_avatar.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace tolvane {

namespace {

// One chip: the initials above a short label; pressing dims the avatar, hovering lights the label.
class ContactChip : public QWidget {
 public:
  ContactChip(const ContactModel& contact, const ContactStripMetrics& m, std::function<void()> tap)
      : tap_(std::move(tap)) {
    setCursor(Qt::PointingHandCursor);
    setFixedWidth(m.chipWidth);
    setAccessibleName(recentContactChipLabel(contact));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    avatar_ = new NameAvatar(recentContactAvatarName(contact), {.diameter = double(m.avatarSize)});
    // Mouse events pass through the avatar to the chip, which does the press and release handling
    // itself.
    avatar_->setAttribute(Qt::WA_TransparentForMouseEvents);
    opacity_ = new QGraphicsOpacityEffect(avatar_);
    opacity_->setOpacity(1.0);
    // The avatar takes ownership of the effect; `opacity_` is only kept to change it later.
    avatar_->setGraphicsEffect(opacity_);
    column->addWidget(avatar_, 0, Qt::AlignHCenter);
    label_ = new ElidedLabel(recentContactChipLabel(contact));
    label_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QFont font = label_->font();
    font.setPixelSize(m.labelFont);
    font.setWeight(QFont::Medium);
    label_->setFont(font);
    column->addWidget(label_);
    column->addStretch();
    // Gives the label its first colour; it has to come after both `opacity_` and `label_` are set.
    restyle();
  }
  QString label() const { return label_->text(); }

 protected:
  void enterEvent(QEnterEvent*) override { hovered_ = true, restyle(); }
  // Leaving also drops the press, so a release that follows does not count as a tap.
  void leaveEvent(QEvent*) override { hovered_ = pressed_ = false, restyle(); }
  void mousePressEvent(QMouseEvent*) override { pressed_ = true, restyle(); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Read before `pressed_` is cleared. A press that is released outside the chip is no tap.
    const bool tap = pressed_ && rect().contains(event->position().toPoint());
    pressed_ = false;
    restyle();
    if (tap && tap_) tap_();
  }

 private:
  void restyle() {
    opacity_->setOpacity(pressed_ ? 0.82 : 1.0);
    label_->setColor(hovered_ || pressed_ ? palette::white() : palette::muted());
  }
  std::function<void()> tap_;
  NameAvatar* avatar_;
  QGraphicsOpacityEffect* opacity_;
  ElidedLabel* label_;
  bool hovered_ = false;
  bool pressed_ = false;
};

}  // namespace

RecentDialerContacts::RecentDialerContacts(DialerController& dialer, QWidget* parent)
    : QWidget(parent), dialer_(dialer) {
  row_ = new QHBoxLayout(this);
  row_->setContentsMargins(0, 0, 0, 0);
  row_->setSpacing(ContactStripMetrics::kGap);
  // The strip takes the width it is given; the chips follow it, not the other way round.
  row_->setSizeConstraint(QLayout::SetNoConstraint);
  // The width hint is ignored, so the chips never widen the parent; the height is fixed by
  // `rebuild`.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  connect(&dialer_.recentContacts.contacts, &ObservableBase::changed, this, [this] {
    // The key holds no contact data: twelve contacts replaced by twelve others would give the same
    // key and leave the old chips up.
    shownFor_ = -1;
    rebuild();
  });
  rebuild();
}

void RecentDialerContacts::setCompact(bool compact) {
  const ContactStripMetrics next = ContactStripMetrics::forCompact(compact);
  // The chip width stands for the whole set of metrics here. With no chips up the metrics are
  // taken over in any case.
  if (next.chipWidth == metrics_.chipWidth && !chips_.isEmpty()) return;
  metrics_ = next;
  shownFor_ = -1;
  rebuild();
}

QStringList RecentDialerContacts::chipLabels() const {
  QStringList labels;
  // The cast holds because `rebuild` puts nothing but `ContactChip` into `chips_`; the header
  // knows them only as plain widgets.
  for (QWidget* chip : chips_) labels << static_cast<ContactChip*>(chip)->label();
  return labels;
}

// Runs on every size change, but most steps of a drag end at the key check and build nothing.
void RecentDialerContacts::resizeEvent(QResizeEvent*) { rebuild(); }

void RecentDialerContacts::rebuild() {
  const QList<ContactModel>& contacts = dialer_.recentContacts.contacts.value();
  const int count = std::min<int>(metrics_.visibleChips(width()), contacts.size());
  // The height depends on whether there are contacts, not on how many chips fit, so a narrow strip
  // keeps its place.
  if (contacts.isEmpty()) {
    setFixedHeight(0);
  } else {
    setFixedHeight(metrics_.height + metrics_.spaceBelow);
  }
  // Count and chip width in one number: 4 chips of width 60 give 4060. It is never negative, so -1
  // always forces a rebuild, and it stays unambiguous while widths are below 1000.
  const int key = count * 1000 + metrics_.chipWidth;
  if (key == shownFor_) return;
  shownFor_ = key;
  // Deleting the chips also takes them out of the layout; the loop below then removes the
  // stretches left over.
  qDeleteAll(chips_);
  chips_.clear();
  while (QLayoutItem* item = row_->takeAt(0)) delete item;
  row_->addStretch();
  for (int i = 0; i < count; ++i) {
    // Copied, because the tap handler keeps the contact for as long as the chip lives, whatever
    // happens to the list.
    const ContactModel contact = contacts[i];
    auto* chip = new ContactChip(contact, metrics_, [this, contact] { dialer_.selectRecentContact(contact); });
    chip->setFixedHeight(metrics_.height);
    row_->addWidget(chip, 0, Qt::AlignTop);
    chips_ << chip;
  }
  // Together with the stretch before the chips this centres the row.
  row_->addStretch();
  // The same space was added to the fixed height above, so the chips keep their full height.
  row_->setContentsMargins(0, 0, 0, contacts.isEmpty() ? 0 : metrics_.spaceBelow);
}

}  // namespace tolvane

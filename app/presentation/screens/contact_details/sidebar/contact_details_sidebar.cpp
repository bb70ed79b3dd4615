/*
 * Builds the contact's sidebar as a column of cards for identity, media, links and notes. The
 * constructor makes the cards once and watches the observables of ContactSidebarState; a change
 * there empties the card concerned and fills it again. Clicks go the other way, into the state,
 * and come back as such changes. The link search field is the exception to the refilling: it
 * survives while the search is open. Dialogs are shown through the main Overlay and don't depend
 * on the cards.
 */
#include "presentation/screens/contact_details/sidebar/contact_details_sidebar.h"

#include "core/locales/translate.h"
#include "presentation/extensions/translated_text.h"
#include "presentation/navigation/overlay.h"
#include "core/utils/timezone_utils.h"
#include "presentation/screens/contact_details/sidebar/contact_sidebar_state.h"
#include "presentation/screens/contact_details/sidebar/sidebar_parts.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/message_bubble/image_preview.h"
#include "presentation/widgets/name_avatar.h"
#include "presentation/widgets/video_preview/video_preview.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace tolvane {
namespace {

constexpr char32_t kNotes = 0xE26C;
// Two full rows, as thumbGrid() puts three in a row.
constexpr int kThumbsShown = 6;

// Empties a layout but keeps it for refilling. Widgets are deleted later, not at once, because a
// rebuild can be set off by a click on one of them, whose signal is then still being handled.
void clearSection(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // Deletion waits for the event loop; hiding keeps the old widgets from showing beside the
      // new ones until then.
      w->hide();
      w->deleteLater();
    }
    if (QLayout* inner = item->layout()) {
      // Widgets in a nested layout belong to the parent widget, not to that layout, so deleting
      // the layout alone would leave them on screen.
      clearSection(inner);
      inner->deleteLater();
    }
    delete item;
  }
}

QLabel* dimmed(const QString& text) {
  auto* label = new QLabel(text);
  // A default that callers may replace, as the note time does; the style is set on the label
  // itself and doesn't depend on the name.
  label->setObjectName(QStringLiteral("emptyText"));
  label->setStyleSheet(QStringLiteral("color:#7A8194;font-size:12px;"));
  return label;
}

sidebar::SectionCard* card(QVBoxLayout* column, char32_t icon, const char* title, std::function<void()> toggle,
                           const QString& name) {
  auto* c = new sidebar::SectionCard(icon, textOf(title), std::move(toggle));
  c->setObjectName(name);
  // The name doubles as the style's id selector, which keeps the background and border off the
  // card's children. It has to be a plain identifier.
  c->setStyleSheet(QStringLiteral("#%1{background:#1B2D40;border:1px solid rgba(255,255,255,0.08);"
                                  "border-radius:16px;}").arg(name));
  column->addWidget(c);
  return c;
}

// `cell` 0: squares as wide as the columns.
QGridLayout* thumbGrid(const QList<ContactMediaItem>& items, int spacing, int cell) {
  auto* grid = new QGridLayout;
  grid->setSpacing(spacing);
  for (int i = 0; i < items.size(); ++i) {
    // Copied, because the click handler outlives both this loop and the list passed in.
    const ContactMediaItem item = items.at(i);
    auto* thumb = new sidebar::MediaThumb(item, [item] { [[maybe_unused]] auto open = ContactDetailsSidebar::openMedia(item); });
    if (cell > 0) {
      thumb->setFixedSize(cell, cell);
    } else {
      // This only tells the layout that height follows width; the height itself comes from the
      // thumb's heightForWidth().
      QSizePolicy square(QSizePolicy::Expanding, QSizePolicy::Preferred);
      square.setHeightForWidth(true);
      thumb->setSizePolicy(square);
    }
    // Item 4, for example, goes to row 1, column 1.
    grid->addWidget(thumb, i / 3, i % 3);
  }
  return grid;
}

QPushButton* textButton(const QString& text, const QString& name) {
  auto* button = new QPushButton(text);
  button->setObjectName(name);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

}  // namespace

// The handlers use the state as a plain pointer, so it must live as long as the sidebar.
ContactDetailsSidebar::ContactDetailsSidebar(ContactSidebarState* state, Form form, QWidget* parent)
    : QFrame(parent), state_(state) {
  setObjectName(QStringLiteral("contactDetailsSidebar"));
  // The 18 px are the outer layout's side margins, 8 and 10. A Panel is thus 318 px wide around a
  // frame of 300, and the other form 310 px around a frame of 292.
  const int frameWidth = form == Form::Panel ? 300 : 310 - 18;
  setFixedWidth(frameWidth + 18);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(8, 10, 10, 10);
  auto* frame = new QFrame;
  frame->setObjectName(QStringLiteral("sidebarFrame"));
  frame->setStyleSheet(QStringLiteral("#sidebarFrame{background:#112336;border:1px solid rgba(255,255,255,0.08);"
                                      "border-radius:16px;}"));
  outer->addWidget(frame);
  auto* frameLayout = new QVBoxLayout(frame);
  frameLayout->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea;
  // The content takes the width of the view, so long names and notes wrap instead of needing the
  // horizontal bar switched off below.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
  frameLayout->addWidget(scroll);
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("sidebarContent"));
  content->setStyleSheet(QStringLiteral("#sidebarContent{background:transparent;}"));
  scroll->setWidget(content);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(10, 10, 10, 10);
  column->setSpacing(12);

  auto* identity = new QFrame;
  identity->setObjectName(QStringLiteral("identityCard"));
  identity->setStyleSheet(QStringLiteral("#identityCard{background:#1B2D40;border:1px solid rgba(255,255,255,0.08);"
                                         "border-radius:16px;}"));
  identity_ = new QVBoxLayout(identity);
  identity_->setContentsMargins(14, 16, 14, 14);
  identity_->setSpacing(6);
  column->addWidget(identity);

  auto* media = card(
      column, icons::photoLibrary, "Media", [state] { state->toggleMediaExpanded(); }, QStringLiteral("mediaCard"));
  media_ = media->body();
  auto* links = card(
      column, icons::link, "Links", [state] { state->toggleLinksExpanded(); }, QStringLiteral("linksCard"));
  auto* search = new QToolButton;
  search->setObjectName(QStringLiteral("linkSearchButton"));
  search->setAutoRaise(true);
  search->setCursor(Qt::PointingHandCursor);
  connect(search, &QToolButton::clicked, this, [state] { state->toggleLinkSearch(); });
  links->addTrailing(search);
  links_ = links->body();
  auto* notes = card(column, kNotes, "Notes", [state] { state->toggleNotesExpanded(); }, QStringLiteral("notesCard"));
  notes_ = notes->body();
  // Kept besides the body layout because rebuildNotes() shows or hides the whole card.
  notesCard_ = notes;
  column->addStretch(1);

  watch(&state->contact, this, [this] { rebuildIdentity(); }, true);
  // Both observables share one handler, so the expanded state and the thumbnails are brought up to
  // date together whichever of them changes.
  for (ObservableBase* o : std::initializer_list<ObservableBase*>{&state->mediaItems, &state->isMediaExpanded})
    watch(o, this, [this, media] {
      media->setExpanded(state_->isMediaExpanded());
      rebuildMedia();
    }, true);
  // isLinkSearchOpen belongs here because rebuildLinks() creates and removes the search field, and
  // the icon's colour shows whether it is open.
  for (ObservableBase* o : std::initializer_list<ObservableBase*>{&state->sharedLinks, &state->isLinksExpanded,
                                                                  &state->isLinkSearchOpen})
    watch(o, this, [this, links, search] {
      links->setExpanded(state_->isLinksExpanded());
      search->setIcon(icons::icon(icons::search, state_->isLinkSearchOpen() ? palette::accent() : palette::argb(0xFF7A8194), 18));
      rebuildLinks();
    }, true);
  // Typing changes only which links are listed, so the card's expansion and the search icon are
  // left alone.
  watch(&state->linkSearchQuery, this, [this] { rebuildLinks(); });
  // Besides the notes and the expansion, the loading flag decides the placeholder and the add
  // button, the adding flag the add button, and deletingNoteIds the delete buttons.
  for (ObservableBase* o : std::initializer_list<ObservableBase*>{&state->notes, &state->isNotesExpanded,
                                                                  &state->isLoadingNotes, &state->isAddingNote,
                                                                  &state->deletingNoteIds})
    watch(o, this, [this, notes] {
      notes->setExpanded(state_->isNotesExpanded());
      rebuildNotes();
    }, true);
}

void ContactDetailsSidebar::rebuildIdentity() {
  clearSection(identity_);
  const ContactModel& c = state_->contact();
  auto* avatar = new NameAvatar(c.name, {.diameter = 72, .onTap = [] {}});
  identity_->addWidget(avatar, 0, Qt::AlignHCenter);
  auto* name = new QLabel(c.name);
  name->setObjectName(QStringLiteral("contactName"));
  // Left to itself, QLabel guesses the format and would render a name that holds HTML tags. The
  // number and the note text are set to plain text for the same reason.
  name->setTextFormat(Qt::PlainText);
  name->setWordWrap(true);
  name->setAlignment(Qt::AlignCenter);
  name->setStyleSheet(QStringLiteral("color:white;font-weight:700;font-size:18px;"));
  identity_->addWidget(name);
  auto* number = new QLabel(c.phoneNumber);
  number->setObjectName(QStringLiteral("contactNumber"));
  number->setTextFormat(Qt::PlainText);
  number->setAlignment(Qt::AlignCenter);
  number->setStyleSheet(QStringLiteral("color:#7A8194;font-size:13px;"));
  identity_->addWidget(number);
  auto* call = textButton(textOf("Call"), QStringLiteral("callButton"));
  call->setIcon(icons::icon(icons::phone, Qt::white, 18));
  call->setStyleSheet(QStringLiteral("QPushButton{background:#D74127;color:white;border-radius:10px;padding:8px;"
                                     "font-weight:600;}"));
  connect(call, &QPushButton::clicked, this, [this] { state_->makeCall(); });
  identity_->addWidget(call);
}

void ContactDetailsSidebar::rebuildMedia() {
  clearSection(media_);
  const QList<ContactMediaItem>& all = state_->mediaItems.value();
  // media_ is the layout of the card's body, so its widget's parent is the card. The cast isn't
  // checked: SectionCard has to keep exactly this nesting. rebuildLinks() relies on it too.
  static_cast<sidebar::SectionCard*>(media_->parentWidget()->parentWidget())->setBadge(static_cast<int>(all.size()));
  QList<ContactMediaItem> previewable;
  for (const ContactMediaItem& item : all)
    if (item.isVisual() && item.canPreview()) previewable.append(item);
  // The badge counts every item, but only images and videos that can be previewed get a thumbnail
  // here.
  const QList<ContactMediaItem> thumbs = previewable.mid(0, kThumbsShown);
  if (thumbs.isEmpty()) {
    media_->addWidget(dimmed(textOf("No media yet")));
    return;
  }
  // Three cells of 80 px and two gaps of 6 take 252 px, which has to fit the card in the narrower
  // form with its 292 px frame.
  media_->addLayout(thumbGrid(thumbs, 6, 80));
  // Offered when the thumbnails leave something out. Eight previewable items show six and the
  // button; four previewable out of five show four and the button; five out of five show no
  // button.
  if (previewable.size() > kThumbsShown || thumbs.size() < all.size()) {
    auto* viewAll = textButton(textOf("View all"), QStringLiteral("viewAllMedia"));
    viewAll->setFlat(true);
    viewAll->setStyleSheet(QStringLiteral("color:#D74127;font-weight:600;"));
    // The dialog gets the whole list as it is at the click, including the items that have no
    // thumbnail in the card.
    connect(viewAll, &QPushButton::clicked, this, [this] { showAllMedia(state_->mediaItems.value(), this); });
    media_->addWidget(viewAll, 0, Qt::AlignLeft);
  }
}

void ContactDetailsSidebar::rebuildLinks() {
  auto* cardWidget = static_cast<sidebar::SectionCard*>(links_->parentWidget()->parentWidget());
  // Counts all shared links, whereas the tiles below come from visibleLinks().
  cardWidget->setBadge(static_cast<int>(state_->sharedLinks.size()));
  // The field is made once per opening. Each keystroke leads back here through linkSearchQuery, so
  // recreating it would take the focus and cursor away while the user types.
  if (state_->isLinkSearchOpen() && !linkField_) {
    linkField_ = new QLineEdit;
    linkField_->setObjectName(QStringLiteral("linkSearchField"));
    linkField_->setPlaceholderText(textOf("Search links"));
    linkField_->addAction(icons::icon(icons::search, palette::argb(0xFF7A8194), 16), QLineEdit::LeadingPosition);
    connect(linkField_, &QLineEdit::textChanged, this, [this](const QString& text) { state_->linkSearchQuery.set(text); });
    links_->insertWidget(0, linkField_);
  } else if (!state_->isLinkSearchOpen() && linkField_) {
    links_->removeWidget(linkField_);
    linkField_->hide();
    linkField_->deleteLater();
    // Cleared at once although the deletion is deferred: a null pointer is what tells the next
    // opening to make a new field.
    linkField_ = nullptr;
  }
  // Everything under the search field is rebuilt.
  for (int i = links_->count() - 1; i >= (linkField_ ? 1 : 0); --i) {
    // Counting down keeps the remaining indexes valid. With the search open the field sits at
    // index 0 and is left in place: with three tiles under it, indexes 3, 2 and 1 are taken.
    QLayoutItem* item = links_->takeAt(i);
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  const QList<ContactSharedLink> visible = state_->visibleLinks();
  if (visible.isEmpty()) {
    links_->addWidget(dimmed(textOf("No links yet")));
    return;
  }
  for (const ContactSharedLink& link : visible) links_->addWidget(new sidebar::LinkTile(link));
}

void ContactDetailsSidebar::rebuildNotes() {
  notesCard_->setVisible(state_->canReadNotes());
  clearSection(notes_);
  static_cast<sidebar::SectionCard*>(notesCard_)->setBadge(static_cast<int>(state_->notes.size()));
  // The loading mark appears only while there is nothing to show; during a reload the notes
  // already there stay visible.
  if (state_->isLoadingNotes() && state_->notes.isEmpty()) {
    auto* loading = dimmed(QStringLiteral("…"));
    loading->setObjectName(QStringLiteral("notesLoading"));
    notes_->addWidget(loading, 0, Qt::AlignHCenter);
  } else if (state_->notes.isEmpty()) {
    notes_->addWidget(dimmed(textOf("No notes yet")));
  }
  const bool mayDelete = state_->canDeleteNotes();
  for (const NoteModel& note : state_->notes.value()) {
    auto* tile = new QFrame;
    tile->setObjectName(QStringLiteral("noteTile"));
    tile->setStyleSheet(QStringLiteral("#noteTile{background:rgba(255,255,255,0.05);border-radius:12px;}"));
    auto* column = new QVBoxLayout(tile);
    column->setContentsMargins(10, 8, 8, 10);
    auto* top = new QHBoxLayout;
    auto* when = dimmed(UserTimezoneDateTime::toUserDisplayDateTime(note.createdAt.toQDateTime()));
    when->setObjectName(QStringLiteral("noteTime"));
    top->addWidget(when, 1);
    if (mayDelete) {
      // While its deletion runs, a note keeps its button, but disabled and with dots in place of
      // the icon, so it can't be clicked again.
      const bool deleting = state_->deletingNoteIds().contains(note.id);
      auto* remove = new QToolButton;
      remove->setObjectName(QStringLiteral("deleteNote"));
      remove->setAutoRaise(true);
      remove->setToolTip(textOf("Delete Message"));
      remove->setEnabled(!deleting);
      if (deleting) remove->setText(QStringLiteral("…"));
      else remove->setIcon(icons::icon(icons::close, palette::argb(0xFF7A8194), 16));
      // The note is captured by value, since the list it came from may change before the click.
      connect(remove, &QToolButton::clicked, this, [this, note] { [[maybe_unused]] auto del = state_->deleteNote(note); });
      top->addWidget(remove);
    }
    column->addLayout(top);
    auto* content = new QLabel(note.content);
    content->setObjectName(QStringLiteral("noteContent"));
    content->setTextFormat(Qt::PlainText);
    content->setWordWrap(true);
    content->setStyleSheet(QStringLiteral("color:white;font-size:13px;"));
    column->addWidget(content);
    notes_->addWidget(tile);
  }
  // Only the add button follows, so anything meant for readers without the right to create notes
  // has to come before this line.
  if (!state_->canCreateNotes()) return;
  auto* add = textButton(textOf("Add note"), QStringLiteral("addNote"));
  add->setEnabled(!state_->isAddingNote() && !state_->isLoadingNotes());
  if (!state_->isAddingNote()) add->setIcon(icons::icon(icons::add, Qt::white, 18));
  add->setStyleSheet(QStringLiteral("QPushButton{color:white;border:1px solid rgba(255,255,255,0.25);"
                                    "border-radius:10px;padding:7px;}QPushButton:disabled{color:#7A8194;}"));
  connect(add, &QPushButton::clicked, this, [this] { promptAddNote(); });
  notes_->addWidget(add);
}

// Shows the dialog and returns at once; the coroutine at the end waits for the answer and adds the
// note.
void ContactDetailsSidebar::promptAddNote() {
  Overlay* overlay = Overlay::main();
  if (!overlay) return;
  auto* box = new QFrame;
  box->setObjectName(QStringLiteral("addNoteDialog"));
  box->setFixedWidth(380);
  box->setStyleSheet(QStringLiteral("#addNoteDialog{background:#1B2D40;border-radius:16px;}QLabel{color:white;}"));
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(18, 16, 18, 14);
  auto* title = new QLabel(textOf("Add note"));
  title->setStyleSheet(QStringLiteral("font-weight:700;font-size:16px;"));
  column->addWidget(title);
  auto* field = new QPlainTextEdit;
  field->setObjectName(QStringLiteral("noteField"));
  field->setPlaceholderText(textOf("Write a note..."));
  // Room for four lines plus 14 px: a line spacing of 16 gives 78 px.
  field->setFixedHeight(field->fontMetrics().lineSpacing() * 4 + 14);
  column->addWidget(field);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = textButton(textOf("Cancel"), QStringLiteral("cancelNote"));
  auto* save = textButton(textOf("Save"), QStringLiteral("saveNote"));
  // Flat text actions in the dialog's own colours, as the app's other confirmations have them.
  for (auto [button, colour] : {std::pair{cancel, palette::white()}, std::pair{save, palette::accent()}}) {
    button->setFlat(true);
    // HexArgb writes the colour with its alpha, which the default name format would drop.
    button->setStyleSheet(QStringLiteral("QPushButton{color:%1;font-weight:600;padding:6px 12px;border:none;}")
                              .arg(colour.name(QColor::HexArgb)));
  }
  buttons->addWidget(cancel);
  buttons->addWidget(save);
  column->addLayout(buttons);
  const OverlayHandle handle = overlay->showDialog(box, true);
  // Shared by the save handler and the waiting coroutine, so the text doesn't depend on the field
  // still existing once the dialog has closed.
  auto written = std::make_shared<QString>();
  // With box as the context, the connections end with the dialog, not with the sidebar.
  connect(cancel, &QPushButton::clicked, box, [handle] { handle.close(false); });
  connect(save, &QPushButton::clicked, box, [handle, field, written] {
    *written = field->toPlainText();
    // Comes after the text is stored, because closing may resume the coroutine that reads it.
    handle.close(true);
  });
  field->setFocus();
  // Dismissed without a button: no answer, nothing added.
  [](OverlayHandle dialog, QPointer<ContactSidebarState> target, std::shared_ptr<QString> text) -> QCoro::Task<> {
    // The lambda captures nothing and takes all it needs as parameters. Parameters are copied into
    // the coroutine's frame, while captures would die with the temporary lambda at the end of this
    // statement.
    const QVariant answer = co_await dialog.closed();
    // The state may be destroyed while the dialog is open; the QPointer is then null and the text
    // is dropped.
    if (answer.toBool() && target) co_await target->addNote(*text);
  }(handle, QPointer<ContactSidebarState>(state_), written);
}

void ContactDetailsSidebar::showAllMedia(const QList<ContactMediaItem>& items, QWidget* within) {
  Overlay* overlay = Overlay::main();
  if (!overlay) return;
  // As large as allowed, inside the window.
  const QSize room = within ? within->window()->size() - QSize(32, 32) : QSize(520, 560);
  // At most 520 by 560, with 32 px less than the window in each direction as the other limit. A
  // window of 800 by 500 gives 520 by 468.
  const QSize size(std::min(520, room.width()), std::min(560, room.height()));
  // Takes off the side margins of 16 and 12, the two gaps of 8 between three columns, and 14 px to
  // spare. A width of 520 leaves 462, so cells of 154; a width of 368 leaves 310, so cells of 103.
  // Changing the margins or the grid spacing below means changing this sum.
  const int cell = (size.width() - 16 - 12 - 2 * 8 - 14) / 3;
  auto* box = new QFrame;
  box->setFixedSize(size);
  box->setObjectName(QStringLiteral("allMediaDialog"));
  box->setStyleSheet(QStringLiteral("#allMediaDialog{background:#1B2D40;border-radius:16px;}"));
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(16, 12, 12, 16);
  auto* header = new QHBoxLayout;
  auto* title = new QLabel(textOf("Media"));
  title->setStyleSheet(QStringLiteral("color:white;font-weight:700;font-size:16px;"));
  header->addWidget(title, 1);
  auto* close = new QToolButton;
  close->setObjectName(QStringLiteral("closeAllMedia"));
  close->setAutoRaise(true);
  close->setIcon(icons::icon(icons::close, Qt::white, 20));
  header->addWidget(close);
  column->addLayout(header);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* grid = new QWidget;
  grid->setObjectName(QStringLiteral("allMediaGrid"));
  grid->setStyleSheet(QStringLiteral("#allMediaGrid{background:transparent;}"));
  auto* gridLayout = thumbGrid(items, 8, cell);
  // Keeps a few thumbnails together in the top left corner; otherwise the grid would spread its
  // rows over the spare height.
  gridLayout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  grid->setLayout(gridLayout);
  scroll->setWidget(grid);
  column->addWidget(scroll, 1);
  const OverlayHandle handle = overlay->showDialog(box, true);
  // Closes without an answer, as nothing here waits for one.
  connect(close, &QToolButton::clicked, box, [handle] { handle.close(); });
}

// The item is taken by value because the coroutine may still be running after the thumbnail that
// started it is gone.
QCoro::Task<> ContactDetailsSidebar::openMedia(ContactMediaItem item) {
  // The url wins over the path; with both empty there is nothing to open.
  const QString source = item.url.isEmpty() ? item.path : item.url;
  if (source.isEmpty()) co_return;
  if (item.isImage()) {
    co_await ImagePreview::open(source, item.name);
    co_return;
  }
  if (item.isVideo()) {
    co_await VideoPreview::open(source, item.name);
    co_return;
  }
  // Other files leave the program only as web addresses, through the system's handler.
  sidebar::openWebAddress(source);
}

}  // namespace tolvane

/*
 * Draws the preferences page from the controller's observables: a tab for each module and, below,
 * the content of the open one. A change in a watched observable of the controller or the
 * save-folder service calls render, which builds the content anew instead of patching it. From
 * there renderModule walks the sections, sectionBody separates audio settings from the rest, and
 * settingRow chooses a row by setting key. Taps go to the controller or the service, and their
 * observables bring the result back through render. Rows are therefore short-lived, and handlers
 * capture guarded pointers rather than widgets.
 */
#include "presentation/screens/preferences/preferences_screen.h"

#include "core/locales/translate.h"
#include "presentation/screens/preferences/preferences_controller.h"
#include "presentation/screens/preferences/preferences_sheets.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/custom_tabbar.h"
#include "presentation/widgets/elided_label.h"
#include "presentation/widgets/loading_indicator.h"
#include "presentation/widgets/primary_button.h"
#include "presentation/widgets/tap_row.h"
#include "presentation/widgets/text_button.h"
#include "services/save_folder_service.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolvane {
namespace {

// These code points lie in Unicode's private use area, so they mean something only in the font
// that the icon helpers draw with.
constexpr char32_t kFolderGlyph = 0xE2C7;
constexpr char32_t kTextGlyph = 0xE01C;
constexpr char32_t kUploadGlyph = 0xE2C6;
constexpr char32_t kSwapGlyph = 0xE8D4;
constexpr char32_t kDeleteGlyph = 0xE872;

QColor violet() { return QColor(0x8B, 0x5C, 0xF6); }

QLabel* iconSquare(char32_t glyph, const QColor& tint, QWidget* parent) {
  auto* square = new QLabel(parent);
  square->setFixedSize(36, 36);
  square->setAlignment(Qt::AlignCenter);
  // The background is the icon's own tint at 18% opacity. HexArgb is needed because the plain
  // colour name drops the alpha and would give a solid square.
  square->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;")
                            .arg(palette::withOpacity(tint, 0.18).name(QColor::HexArgb)));
  // Drawn at the parent's device pixel ratio, so the glyph stays sharp on a scaled display.
  square->setPixmap(icons::pixmap(glyph, 20, tint, parent->devicePixelRatioF()));
  return square;
}

QLabel* settingText(const QString& value, QWidget* parent, int size = 14, int weight = 400,
                    QColor color = palette::white()) {
  auto* label = new QLabel(value, parent);
  label->setFont(themeFont(size, weight));
  label->setWordWrap(true);
  label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name()));
  return label;
}

// The style is bound to the object name, so the background and rounding do not spread to child
// widgets. Renaming the returned card would therefore lose its look.
QWidget* panel(QWidget* parent, const QString& name = QStringLiteral("PreferencePanel")) {
  auto* card = new QWidget(parent);
  card->setObjectName(name);
  // A plain QWidget does not reliably paint a style sheet background without this attribute.
  card->setAttribute(Qt::WA_StyledBackground);
  card->setStyleSheet(QStringLiteral("#%1 { background: %2; border-radius: 16px; }").arg(name, palette::seed().name()));
  return card;
}

// One translation key serves as tooltip, accessible name and, untranslated, the end of the object
// name, which thus stays the same in every language. The radius of 18 is half the fixed size of
// 36, which makes the button round.
QToolButton* circleButton(char32_t glyph, const QString& tooltipKey, const QColor& color, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QStringLiteral("Greeting-%1").arg(tooltipKey));
  button->setToolTip(translate(tooltipKey));
  button->setAccessibleName(translate(tooltipKey));
  button->setIcon(icons::icon(glyph, color, 20));
  button->setFixedSize(36, 36);
  button->setCursor(Qt::PointingHandCursor);
  button->setStyleSheet(QStringLiteral("QToolButton { background: %1; border-radius: 18px; border: none; }")
                            .arg(palette::withOpacity(color, 0.14).name(QColor::HexArgb)));
  return button;
}

// A free coroutine: the row that starts it is rebuilt while the dialog is open.
QCoro::Task<> removeAfterConfirming(QPointer<PreferencesController> controller) {
  const bool confirmed = co_await confirmRemoveGreeting();
  // The controller may have gone while the dialog was open, so it is tested after the wait and not
  // before.
  if (confirmed && controller) co_await controller->removeGreeting();
}

}  // namespace

// Holds one factory for the whole process, empty until someone assigns it through the returned
// reference. sectionBody leaves the audio part out while it is empty.
PreferencesScreen::AudioSectionFactory& PreferencesScreen::audioSectionFactory() {
  static AudioSectionFactory factory;
  return factory;
}

// A module missing from the table is titled with its raw key, so it still gets a readable tab.
QString PreferencesScreen::moduleTitle(const QString& module) {
  static const QHash<QString, QString> keys{{QStringLiteral("general"), QStringLiteral("preferencesGeneral")},
                                            {QStringLiteral("voicemail"), QStringLiteral("Voicemail")},
                                            {QStringLiteral("phone"), QStringLiteral("preferencesPhone")},
                                            {QStringLiteral("audio"), QStringLiteral("preferencesAudio")},
                                            {QStringLiteral("shortcuts"), QStringLiteral("preferencesShortcuts")},
                                            {QStringLiteral("files"), QStringLiteral("preferencesFiles")}};
  const auto it = keys.find(module);
  return it == keys.end() ? module : translate(*it);
}

// Zero or less reads as not set, and one has its own singular key. For example, 1 with people uses
// preferencePersonCount, and 3 without uses preferenceAddressesCount with count 3.
QString PreferencesScreen::countText(int count, bool people) {
  if (count <= 0) return translate(QStringLiteral("notSet"));
  const QString key = people ? (count == 1 ? QStringLiteral("preferencePersonCount") : QStringLiteral("preferencePeopleCount"))
                             : (count == 1 ? QStringLiteral("preferenceAddressCount") : QStringLiteral("preferenceAddressesCount"));
  return translate(key, {{QStringLiteral("count"), QString::number(count)}});
}

PreferencesScreen::PreferencesScreen(PreferencesController& controller, QWidget* parent)
    : QWidget(parent), controller_(&controller) {
  setObjectName(QStringLiteral("PreferencesScreen"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 8, 16, 0);
  column->setSpacing(8);
  loader_ = new Loader(36, palette::accent(), this);
  column->addWidget(loader_, 0, Qt::AlignCenter);
  tabHolder_ = new QWidget(this);
  auto* tabLine = new QVBoxLayout(tabHolder_);
  tabLine->setContentsMargins(0, 0, 0, 0);
  column->addWidget(tabHolder_);
  scroll_ = new QScrollArea(this);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  // The stretch gives the scroll area all the height that the tabs leave over.
  column->addWidget(scroll_, 1);

  // Each observable that a row reads has to be listed here, or its change would not show until
  // something else caused a render. isSavingList is left out because nothing on this page draws
  // it.
  for (const ObservableBase* source :
       std::initializer_list<const ObservableBase*>{&controller.isLoading, &controller.errorText, &controller.visibleSettings,
                                                    &controller.savedPreferences, &controller.selectedModule,
                                                    &controller.isGreetingPlaying, &controller.isGreetingBusy,
                                                    &controller.isSavingToText}) {
    watch(source, this, [this] { render(); });
  }
  SaveFolderService& folder = controller.saveFolder();
  for (const ObservableBase* source : std::initializer_list<const ObservableBase*>{
           &folder.customPath, &folder.displayPath, &folder.displayName, &folder.busy}) {
    watch(source, this, [this] { render(); });
  }
  render();
}

void PreferencesScreen::render() {
  if (!controller_) return;
  PreferencesController& c = *controller_;
  const bool loading = c.isLoading();
  loader_->setVisible(loading);
  tabHolder_->setVisible(!loading);
  scroll_->setVisible(!loading);
  // While loading, the old tabs and content are only hidden. They are brought up to date by the
  // render that follows when isLoading turns false.
  if (loading) return;

  const QStringList modules = c.modules();
  // Falls back to the first module when the selected one is no longer offered. first() has
  // something to return because the controller's list always ends with "files".
  const QString open = modules.contains(c.selectedModule()) ? c.selectedModule() : modules.first();
  QStringList titles;
  for (const QString& module : modules) titles << moduleTitle(module);
  // The bar is kept while the modules stay the same. A tap can lead back into render through
  // selectModule, and since selecting does not alter the list, the bar is not deleted underneath
  // its own callback.
  if (!tabbar_ || modules != shownModules_) {
    delete tabbar_;
    shownModules_ = modules;
    tabbar_ = new CustomTabbar(titles, int(modules.indexOf(open)), [this](int index) {
      // The index is looked up in shownModules_, the list this bar was built from, so the two must
      // change together.
      if (controller_ && index >= 0 && index < shownModules_.size()) controller_->selectModule(shownModules_[index]);
    });
    tabbar_->setObjectName(QStringLiteral("PreferencesTabs"));
    tabHolder_->layout()->addWidget(tabbar_);
  } else {
    tabbar_->setCurrentIndex(int(modules.indexOf(open)));
  }

  // Read before the content is swapped, so that flipping a switch far down the page does not throw
  // the user back to the top.
  const int scrolled = scroll_->verticalScrollBar()->value();
  // Deletion is deferred because render may be running inside a signal of a widget in this very
  // content, such as the switch's toggled, and Qt still uses that widget when the handler returns.
  if (content_) content_->deleteLater();
  content_ = new QWidget;
  content_->setObjectName(QStringLiteral("PreferencesContent"));
  content_->setStyleSheet(QStringLiteral("#PreferencesContent { background: transparent; }"));
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(0, 8, 0, 24);
  column->setSpacing(10);
  renderModule(open, column);
  column->addStretch(1);
  // setWidget deletes the widget it replaces at once. Taking the old content out first leaves it
  // to the deferred deletion above.
  scroll_->takeWidget();
  scroll_->setWidget(content_);
  scroll_->verticalScrollBar()->setValue(scrolled);
}

void PreferencesScreen::renderModule(const QString& module, QVBoxLayout* column) {
  PreferencesController& c = *controller_;
  if (module == QLatin1String(PreferencesController::kFilesModule)) {
    column->addWidget(saveFolderCard());
    // The load error belongs on this module because after a failed load it is the only one left.
    // The folder card above it needs no loaded settings and stays usable.
    if (!c.errorText().isEmpty() && !c.visibleSettings()) column->addWidget(errorPanel());
    return;
  }
  if (!c.visibleSettings()) return;
  // With a single office there is nothing to tell apart, so the note appears from two offices on.
  if (module == QLatin1String("voicemail") && c.officeCount() >= 2) column->addWidget(officeNote());
  for (const PreferenceSection& section : sectionsForModule(*c.visibleSettings(), module)) {
    auto* caption = settingText(section.name.toUpper(), content_, 12, 600, palette::muted());
    caption->setObjectName(QStringLiteral("SectionCaption"));
    column->addWidget(caption);
    if (QWidget* body = sectionBody(section)) column->addWidget(body);
  }
}

// Splits a section by key prefix: settings starting with "audio_" go to the factory's widget, the
// others become rows in one card. A section with both gets the card first and the audio part below
// it; one with only audio settings gets no card. The result is null when there are only audio
// settings and no factory.
QWidget* PreferencesScreen::sectionBody(const PreferenceSection& section) {
  QList<VisibleSetting> audio;
  QList<VisibleSetting> others;
  for (const VisibleSetting& s : section.settings) (s.settingKey.startsWith(QLatin1String("audio_")) ? audio : others) << s;
  auto audioSection = [&]() -> QWidget* {
    return audio.isEmpty() || !audioSectionFactory() ? nullptr : audioSectionFactory()(audio, content_);
  };
  if (others.isEmpty()) return audioSection();
  auto* holder = new QWidget(content_);
  auto* stack = new QVBoxLayout(holder);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(10);
  QWidget* card = panel(holder);
  auto* rows = new QVBoxLayout(card);
  rows->setContentsMargins(14, 6, 14, 6);
  rows->setSpacing(0);
  bool first = true;
  for (const VisibleSetting& s : others) {
    QWidget* row = settingRow(s);
    // Skipped before the divider is made, so an unknown key leaves no stray line. Greeting,
    // unknown key, switch gives two rows with one divider between them.
    if (!row) continue;
    if (!first) {
      auto* divider = new QFrame(card);
      divider->setFixedHeight(1);
      divider->setStyleSheet(QStringLiteral("background: %1;").arg(palette::withOpacity(palette::white(), 0.06).name(QColor::HexArgb)));
      rows->addWidget(divider);
    }
    first = false;
    // The row was created under content_, so it is moved to the card that now holds it.
    row->setParent(card);
    rows->addWidget(row);
  }
  stack->addWidget(card);
  if (QWidget* below = audioSection()) stack->addWidget(below);
  return holder;
}

// Chooses the row by exact key and returns null for a key it has no row for, which sectionBody
// skips. While no preferences are saved the counts are 0, so both list rows read as not set.
QWidget* PreferencesScreen::settingRow(const VisibleSetting& setting) {
  const auto& saved = controller_->savedPreferences();
  const QString& key = setting.settingKey;
  if (key == QLatin1String("voicemail_greeting")) return greetingRow(setting);
  if (key == QLatin1String("voicemail_to_text")) return switchRow(setting);
  QPointer<PreferencesController> c = controller_;
  if (key == QLatin1String("voicemail_distribution_lists")) {
    return valueRow(setting, countText(saved ? int(saved->voicemailDistributionLists.size()) : 0, true),
                    QStringLiteral("distributionListsDescription"), [c] { if (c) showDistributionListSheet(*c); });
  }
  if (key == QLatin1String("voicemail_shared")) {
    return valueRow(setting, countText(saved ? int(saved->voicemailShared.size()) : 0, false),
                    QStringLiteral("sharedVoicemailDescription"), [c] { if (c) showSharedEmailSheet(*c); });
  }
  return nullptr;
}

// The value arrives as finished text; only the icon depends on the key here, a group for the
// distribution lists and a letter otherwise.
QWidget* PreferencesScreen::valueRow(const VisibleSetting& setting, const QString& value, const QString& descriptionKey,
                                     std::function<void()> onTap) {
  auto* row = new TapRow(std::move(onTap), Qt::transparent, palette::withOpacity(palette::white(), 0.04), 12, content_);
  row->setObjectName(QStringLiteral("Row-%1").arg(setting.settingKey));
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 12, 0, 12);
  line->setSpacing(12);
  const bool people = setting.settingKey == QLatin1String("voicemail_distribution_lists");
  line->addWidget(iconSquare(people ? icons::group : icons::mail, palette::accent(), row), 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(settingText(setting.label, row, 14, 600));
  texts->addWidget(settingText(translate(descriptionKey), row, 12, 400, palette::muted()));
  // The texts take the spare width, so the value and chevron stay at the right edge.
  line->addLayout(texts, 1);
  auto* shown = settingText(value, row, 13, 500, palette::muted());
  shown->setObjectName(QStringLiteral("RowValue"));
  // settingText wraps by default, which would let a narrow window break the short value over
  // several lines.
  shown->setWordWrap(false);
  line->addWidget(shown);
  auto* chevron = new QLabel(row);
  chevron->setPixmap(icons::pixmap(icons::chevronRight, 20, palette::muted(), devicePixelRatioF()));
  line->addWidget(chevron);
  return row;
}

QWidget* PreferencesScreen::switchRow(const VisibleSetting& setting) {
  PreferencesController& c = *controller_;
  auto* row = new QWidget(content_);
  row->setObjectName(QStringLiteral("Row-voicemail_to_text"));
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 12, 0, 12);
  line->setSpacing(12);
  line->addWidget(iconSquare(kTextGlyph, violet(), row), 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(settingText(setting.label, row, 14, 600));
  texts->addWidget(
      settingText(translate(QStringLiteral("voicemailToTextDescription")), row, 12, 400, palette::muted()));
  line->addLayout(texts, 1);
  auto* toggle = new QCheckBox(row);
  toggle->setObjectName(QStringLiteral("VoicemailToTextSwitch"));
  toggle->setProperty("switch", true);
  toggle->setAccessibleName(setting.label);
  // Set before the signal is connected. Otherwise every render of a switched-on setting would call
  // setVoicemailToText, send a PATCH and cause further renders.
  toggle->setChecked(c.savedPreferences() && c.savedPreferences()->voicemailToText);
  // Disabled while a save is running, when setVoicemailToText would ignore the change and the
  // switch would show a state nobody asked for.
  toggle->setEnabled(!c.isSavingToText());
  QPointer<PreferencesController> guard = controller_;
  connect(toggle, &QCheckBox::toggled, row, [guard](bool on) { if (guard) guard->setVoicemailToText(on); });
  line->addWidget(toggle);
  return row;
}

// Has three forms: a loader while a change is running, an upload button when there is no greeting,
// and play, replace and remove when there is one. The icon, label and hint are the same in each.
QWidget* PreferencesScreen::greetingRow(const VisibleSetting& setting) {
  PreferencesController& c = *controller_;
  auto* row = new QWidget(content_);
  row->setObjectName(QStringLiteral("Row-voicemail_greeting"));
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 12, 0, 12);
  line->setSpacing(12);
  line->addWidget(iconSquare(icons::voicemail, violet(), row), 0, Qt::AlignTop);
  // Mixing the stored greeting with nullopt makes the conditional yield a temporary copy, which
  // the const reference keeps alive to the end of the method.
  const auto& greeting = c.savedPreferences() ? c.savedPreferences()->voicemailGreeting : std::nullopt;
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(settingText(setting.label, row, 14, 600));
  auto* hint = settingText(greeting ? greeting->filename + QStringLiteral(" · ") + greeting->clock()
                                    : translate(QStringLiteral("defaultGreetingHint")),
                           row, 12, 400, palette::muted());
  hint->setObjectName(QStringLiteral("GreetingHint"));
  texts->addWidget(hint);
  line->addLayout(texts, 1);
  QPointer<PreferencesController> guard = controller_;
  // Returns before any button is made, so no other greeting action can be started from this row
  // until the change is finished.
  if (c.isGreetingBusy()) {
    line->addWidget(new Loader(22, palette::accent(), row));
    return row;
  }
  if (!greeting) {
    auto* upload = circleButton(kUploadGlyph, QStringLiteral("upload"), palette::accent(), row);
    connect(upload, &QToolButton::clicked, row, [guard] { if (guard) guard->pickGreeting(); });
    line->addWidget(upload);
    return row;
  }
  const bool playing = c.isGreetingPlaying();
  auto* play = circleButton(playing ? icons::pause : icons::playArrow, playing ? QStringLiteral("pause") : QStringLiteral("play"),
                            palette::accent(), row);
  connect(play, &QToolButton::clicked, row, [guard] { if (guard) guard->toggleGreetingPlayback(); });
  auto* replace = circleButton(kSwapGlyph, QStringLiteral("replace"), palette::accent(), row);
  // Replacing is the same call as a first upload; the new greeting arrives with the reply and
  // render redraws the row.
  connect(replace, &QToolButton::clicked, row, [guard] { if (guard) guard->pickGreeting(); });
  auto* remove = circleButton(kDeleteGlyph, QStringLiteral("remove"), palette::error(), row);
  connect(remove, &QToolButton::clicked, row, [guard] { removeAfterConfirming(guard); });
  for (QToolButton* button : {play, replace, remove}) line->addWidget(button);
  return row;
}

QWidget* PreferencesScreen::officeNote() {
  QWidget* card = panel(content_, QStringLiteral("OfficeNote"));
  auto* line = new QHBoxLayout(card);
  line->setContentsMargins(14, 12, 14, 12);
  line->setSpacing(10);
  line->addWidget(iconSquare(icons::business, palette::accent(), card));
  // The name is escaped because the label renders HTML: an office called "A <b> C" must appear as
  // typed and not turn into markup. Only the tags added here make it bold.
  auto* note = settingText(translate(QStringLiteral("preferencesApplyToPrefix")) + QStringLiteral("<b>") +
                               controller_->activeOfficeName().toHtmlEscaped() + QStringLiteral("</b>"),
                           card, 13);
  note->setObjectName(QStringLiteral("OfficeNoteText"));
  note->setTextFormat(Qt::RichText);
  line->addWidget(note, 1);
  return card;
}

QWidget* PreferencesScreen::errorPanel() {
  auto* box = new QWidget(content_);
  box->setObjectName(QStringLiteral("PreferencesError"));
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 24, 0, 0);
  auto* message = settingText(controller_->errorText(), box, 14, 400, palette::muted());
  message->setAlignment(Qt::AlignCenter);
  column->addWidget(message);
  auto* retry = new PrimaryButton(translate(QStringLiteral("retry")), box);
  retry->setObjectName(QStringLiteral("PreferencesRetry"));
  QPointer<PreferencesController> guard = controller_;
  // load() clears the error and sets isLoading, which hides this panel; the render at the end of
  // the load replaces it.
  connect(retry, &QAbstractButton::clicked, box, [guard] { if (guard) guard->load(); });
  column->addWidget(retry);
  return box;
}

QWidget* PreferencesScreen::saveFolderCard() {
  SaveFolderService& folder = controller_->saveFolder();
  const bool busy = folder.busy();
  QPointer<SaveFolderService> service(&folder);
  // While the service is busy the card gets an empty function, so a tap cannot ask for a second
  // folder chooser. The busy observable is watched, so the tap handler returns with the next
  // render.
  auto* card = new TapRow(busy ? std::function<void()>() : [service] { if (service) service->pickFolder(); },
                          palette::seed(), palette::withOpacity(palette::seed(), 0.8).lighter(115), 16, content_);
  card->setObjectName(QStringLiteral("SaveFolderCard"));
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(14, 14, 14, 14);
  column->setSpacing(6);
  auto* top = new QHBoxLayout;
  top->setSpacing(12);
  top->addWidget(iconSquare(kFolderGlyph, palette::accent(), card));
  QLabel* title = settingText(translate(QStringLiteral("saveFilesTo")), card, 14, 600);
  title->setObjectName(QStringLiteral("SaveFolderTitle"));
  top->addWidget(title, 1);
  if (!folder.displayName().isEmpty()) {
    auto* name = new ElidedLabel(folder.displayName(), 1, card);
    name->setObjectName(QStringLiteral("SaveFolderName"));
    name->setMaximumWidth(140);
    name->setStyleSheet(QStringLiteral("color: %1;").arg(palette::muted().name()));
    // At its own height on the title's middle: the label draws its line from its top.
    top->addWidget(name, 0, Qt::AlignVCenter);
  }
  if (busy) {
    top->addWidget(new Loader(18, palette::accent(), card));
  } else {
    auto* chevron = new QLabel(card);
    chevron->setPixmap(icons::pixmap(icons::chevronRight, 20, palette::muted(), devicePixelRatioF()));
    top->addWidget(chevron);
  }
  column->addLayout(top);
  if (!folder.displayPath().isEmpty()) {
    auto* path = settingText(folder.displayPath(), card, 12, 400, palette::muted());
    path->setObjectName(QStringLiteral("SaveFolderPath"));
    // Leaves room for two lines plus 2 pixels, so a line spacing of 15 gives a limit of 32. A
    // longer path is cut off instead of stretching the card.
    path->setMaximumHeight(path->fontMetrics().lineSpacing() * 2 + 2);
    column->addWidget(path);
  }
  column->addWidget(settingText(translate(QStringLiteral("saveFilesToDescription")), card, 12, 400, palette::muted()));
  // Offered only when a custom folder is in use, since otherwise there is nothing to reset. It
  // stays visible but disabled while the service is busy.
  if (folder.usesCustomFolder()) {
    QPushButton* reset = makeTextButton(translate(QStringLiteral("useDefaultSaveFolder")), palette::accent(), card);
    reset->setObjectName(QStringLiteral("UseDefaultSaveFolder"));
    reset->setEnabled(!busy);
    connect(reset, &QPushButton::clicked, card, [service] { if (service) service->resetToDefault(); });
    column->addWidget(reset, 0, Qt::AlignLeft);
  }
  return card;
}

}  // namespace tolvane

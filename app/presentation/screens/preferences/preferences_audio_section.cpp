/*
 * Lists the audio settings as cards and lets a device be chosen from a bottom sheet. A burst of
 * changes in the device service runs render(), which rebuilds the whole section. A tap on a device
 * card starts pickAudioDevice(), a coroutine that waits for the sheet to close and then hands the
 * chosen id to the controller. Nothing is written back to the card directly: a new selection shows
 * when the service's observables change and the section is redrawn.
 */
#include "presentation/screens/preferences/preferences_audio_section.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>
#include <optional>

#include "core/locales/translate.h"
#include "presentation/navigation/overlay.h"
#include "presentation/widgets/sheet_frame.h"
#include "presentation/screens/preferences/mic_test_card.h"
#include "presentation/screens/preferences/settings_controller.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/hover_list_card.h"
#include "presentation/widgets/loading_indicator.h"
#include "presentation/widgets/tap_row.h"
#include "services/sip/audio_device_service.h"
#include "presentation/screens/preferences/batched_watch.h"

namespace tolvane {
namespace {

constexpr char32_t kSpeakerGlyph = 0xE32D;
// The test key yields the test card and the microphone key an input card; a setting with any other
// key is drawn as a speaker card.
constexpr const char* kTestKey = "audio_call_quality_test";
constexpr const char* kMicrophoneKey = "audio_microphone_device";

// Text beyond `lines` lines is cut off without an ellipsis. With a line spacing of 17, two lines
// allow 36 pixels. The colour's alpha is lost in name(), so only opaque colours come out as given.
QLabel* cappedText(const QString& value, QWidget* parent, int size, int weight, const QColor& color, int lines) {
  auto* label = new QLabel(value, parent);
  label->setFont(themeFont(size, weight));
  label->setWordWrap(lines > 1);
  label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name()));
  label->setMaximumHeight(label->fontMetrics().lineSpacing() * lines + 2);
  return label;
}

QWidget* optionRow(const QString& label, bool selected, std::function<void()> onTap, QWidget* parent) {
  auto* content = new QWidget;
  auto* line = new QHBoxLayout(content);
  line->setContentsMargins(0, 0, 0, 0);
  line->addWidget(cappedText(label, content, 14, 500, palette::white(), 2), 1);
  if (selected) {
    auto* tick = new QLabel(content);
    tick->setObjectName(QStringLiteral("AudioOptionTick"));
    tick->setPixmap(icons::pixmap(icons::check, 20, palette::accent(), parent->devicePixelRatioF()));
    line->addWidget(tick);
  }
  auto* card = new HoverListCard(content, std::move(onTap), QMargins(12, 10, 8, 10), HoverListCardPosition::standalone, parent);
  card->setObjectName(QStringLiteral("AudioOption"));
  card->setAccessibleName(label);
  return card;
}

}  // namespace

// The parameters are taken by value because the coroutine outlives the tap that started it:
// references would dangle once it suspends. The QPointer shows after the wait whether the
// controller still exists.
QCoro::Task<> pickAudioDevice(QPointer<SettingsController> controller, bool microphone, QString title) {
  Overlay* overlay = Overlay::main();
  if (!controller || !overlay) co_return;
  // Used only before the co_await below; after it the controller, and this reference with it, may
  // no longer be valid.
  AudioDeviceService& devices = controller->devices();
  // What the sheet lists is fixed when it opens.
  const QList<AudioDevice> listed = microphone ? devices.inputDevices.value() : devices.outputDevices.value();
  const QString selected = microphone ? devices.selectedInputId() : devices.selectedOutputId();
  const QString defaultCaption = microphone ? devices.defaultInputCaption() : devices.defaultOutputCaption();

  auto* sheet = new QWidget;
  styleAsBottomSheet(sheet, QStringLiteral("AudioDeviceSheet"));
  auto* column = new QVBoxLayout(sheet);
  column->setContentsMargins(20, 10, 20, 20);
  column->setSpacing(6);
  addDragHandle(column, sheet);
  auto* heading = cappedText(title, sheet, 18, 700, palette::white(), 1);
  heading->setObjectName(QStringLiteral("AudioDeviceSheetTitle"));
  column->addWidget(heading);
  // The sheet is shown before its options are added, because each option needs the handle to close
  // the sheet with its id.
  OverlayHandle handle = overlay->showSheet(sheet);
  const auto choose = [handle](const QString& id) { return [handle, id] { handle.close(id); }; };
  // The default entry carries an empty id and is ticked when no device is selected. It is offered
  // even if no device was found.
  column->addWidget(optionRow(defaultCaption, selected.isEmpty(), choose(QString()), sheet));
  if (listed.isEmpty()) {
    auto* none = cappedText(translate(QStringLiteral("noAudioDevicesFound")), sheet, 13, 400, palette::muted(), 3);
    none->setObjectName(QStringLiteral("NoAudioDevices"));
    none->setAlignment(Qt::AlignCenter);
    column->addWidget(none);
  }
  // If the selected device is not in the list, for instance after it was unplugged, no row has a
  // tick.
  for (const AudioDevice& d : listed)
    column->addWidget(optionRow(devices.displayName(d), d.deviceId == selected, choose(d.deviceId), sheet));
  column->addStretch(1);
  // The sheet may take at most 70% of its host's height, 560 of 800. The overlay has to lay it out
  // again, since the limit and the rows came after it was shown.
  if (QWidget* host = sheet->parentWidget()) {
    sheet->setMaximumHeight(int(host->height() * 0.7));
    overlay->relayout();
  }
  const QVariant chosen = co_await handle.closed();
  // The type tells a choice from a dismissal. A test for an empty string would not do, because
  // that is what the default entry returns.
  if (!controller || chosen.typeId() != QMetaType::QString) co_return;
  if (microphone)
    co_await controller->selectMicrophone(chosen.toString());
  else
    co_await controller->selectSpeaker(chosen.toString());
}

PreferencesAudioSection::PreferencesAudioSection(QList<VisibleSetting> settings, SettingsController& controller,
                                                 QWidget* parent)
    : QWidget(parent), settings_(std::move(settings)), controller_(&controller) {
  setObjectName(QStringLiteral("PreferencesAudioSection"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  AudioDeviceService& devices = controller.devices();
  // Only the device service is watched here. The test card watches the recording state itself, so
  // a moving input level redraws that card and not the whole section.
  watchBatched({
           &devices.inputDevices, &devices.outputDevices, &devices.selectedInputId, &devices.selectedOutputId,
           &devices.isRefreshing},
               this, [this] { render(); });
  render();
}

void PreferencesAudioSection::render() {
  if (!controller_) return;
  // Takes along the cards, the refresh button and the connections of the previous draw, so nothing
  // piles up from one redraw to the next.
  delete body_;
  body_ = new QWidget(this);
  layout()->addWidget(body_);
  auto* column = new QVBoxLayout(body_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  // True once any setting is a device; a section holding just the test has no list to refresh and
  // gets no button.
  const bool devicesShown = std::any_of(settings_.begin(), settings_.end(),
                                        [](const VisibleSetting& s) { return s.settingKey != QLatin1String(kTestKey); });
  if (devicesShown) {
    const bool refreshing = controller_->devices().isRefreshing();
    auto* refresh = new QToolButton(body_);
    refresh->setObjectName(QStringLiteral("AudioRefresh"));
    refresh->setToolTip(translate(QStringLiteral("refreshDevices")));
    refresh->setAccessibleName(translate(QStringLiteral("refreshDevices")));
    refresh->setFixedSize(36, 36);
    refresh->setEnabled(!refreshing);
    refresh->setCursor(Qt::PointingHandCursor);
    refresh->setStyleSheet(QStringLiteral("QToolButton { background: %1; border-radius: 18px; border: none; }")
                               .arg(palette::withOpacity(palette::white(), 0.08).name(QColor::HexArgb)));
    // The spinner takes the icon's place while the button is disabled. The end of the refresh
    // changes isRefreshing, and the redraw that follows brings the icon back.
    if (refreshing) {
      auto* spin = new QHBoxLayout(refresh);
      spin->setContentsMargins(0, 0, 0, 0);
      spin->addWidget(new Loader(16, palette::accent(), refresh), 0, Qt::AlignCenter);
    } else {
      refresh->setIcon(icons::icon(icons::refresh, palette::white(), 20));
    }
    QPointer<SettingsController> guard = controller_;
    // With body_ as context the connection ends with the draw it was made for.
    connect(refresh, &QToolButton::clicked, body_, [guard] {
      if (guard) [[maybe_unused]] auto t = guard->refreshAudioDevices();
    });
    column->addWidget(refresh, 0, Qt::AlignRight);
  }
  // The cards keep the order in which the settings were passed in.
  for (const VisibleSetting& s : settings_) {
    if (s.settingKey == QLatin1String(kTestKey))
      column->addWidget(new MicTestCard(*controller_, body_));
    else
      column->addWidget(deviceCard(s, s.settingKey == QLatin1String(kMicrophoneKey)));
  }
}

// `microphone` selects the icon, the label and, through the tap, which device list the sheet
// offers. The labels are read once, as the card is built.
QWidget* PreferencesAudioSection::deviceCard(const VisibleSetting& setting, bool microphone) {
  AudioDeviceService& devices = controller_->devices();
  QPointer<SettingsController> guard = controller_;
  const QString title = setting.label;
  // Captures copies and not the section, so a sheet that is still open does not depend on this
  // card or the section surviving a redraw. The task is not awaited; the coroutine runs on by
  // itself.
  auto* card = new TapRow([guard, microphone, title] {
    [[maybe_unused]] auto picking = pickAudioDevice(guard, microphone, title);
  }, palette::seed(),
                          palette::seed().lighter(115), 16, body_);
  card->setObjectName(QStringLiteral("AudioDevice-%1").arg(setting.settingKey));
  auto* line = new QHBoxLayout(card);
  line->setContentsMargins(14, 12, 14, 12);
  line->setSpacing(12);
  auto* square = new QLabel(card);
  square->setFixedSize(36, 36);
  square->setAlignment(Qt::AlignCenter);
  square->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;")
                            .arg(palette::withOpacity(palette::accent(), 0.18).name(QColor::HexArgb)));
  square->setPixmap(icons::pixmap(microphone ? icons::mic : kSpeakerGlyph, 20, palette::accent(), devicePixelRatioF()));
  line->addWidget(square, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* name = cappedText(setting.label, card, 14, 600, palette::white(), 1);
  name->setWordWrap(false);
  texts->addWidget(name);
  auto* chosen = cappedText(microphone ? devices.selectedInputLabel() : devices.selectedOutputLabel(), card, 12, 400,
                            palette::muted(), 2);
  chosen->setObjectName(QStringLiteral("AudioDeviceLabel"));
  texts->addWidget(chosen);
  line->addLayout(texts, 1);
  auto* chevron = new QLabel(card);
  chevron->setPixmap(icons::pixmap(icons::chevronRight, 20, palette::muted(), devicePixelRatioF()));
  line->addWidget(chevron);
  return card;
}

}  // namespace tolvane

#pragma once

// The audio settings of a preferences section: a card per device kind that opens its picker, the
// microphone test card, and a refresh of the device lists. It shows the audio device service's lists and
// choices as they change anywhere in the program, and hands every action to the settings controller.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include "models/preferences_model.h"

namespace tolvane {

class SettingsController;

class PreferencesAudioSection : public QWidget {
  Q_OBJECT
 public:
  PreferencesAudioSection(QList<VisibleSetting> settings, SettingsController& controller, QWidget* parent = nullptr);

 private:
  void render();
  QWidget* deviceCard(const VisibleSetting& setting, bool microphone);

  QList<VisibleSetting> settings_;
  QPointer<SettingsController> controller_;
  QWidget* body_ = nullptr;
};

// The picker of one device kind as a bottom sheet: the system default first, then the devices listed when it
// opened. Choosing closes it, then selects the device; completes when the sheet has closed and the choice
// (if any) is made.
QCoro::Task<> pickAudioDevice(QPointer<SettingsController> controller, bool microphone, QString title);

}  // namespace tolvane

#pragma once

// The preferences page: one tab per module the backend lets the desktop show, then "Files"; the open
// module's settings grouped in sections; the save-folder card. It keeps no state of its own and redraws
// from its controller and the save-folder service.

#include "models/preferences_model.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QScrollArea;
class QVBoxLayout;

namespace tolvane {

class CustomTabbar;
class Loader;
class PreferencesController;

class PreferencesScreen : public QWidget {
  Q_OBJECT
 public:
  explicit PreferencesScreen(PreferencesController& controller, QWidget* parent = nullptr);

  // Draws a section's audio settings (device choice and the like); none drawn while nothing is set.
  using AudioSectionFactory = std::function<QWidget*(const QList<VisibleSetting>& settings, QWidget* parent)>;
  static AudioSectionFactory& audioSectionFactory();

  // The tab title of a module: its translated name, or the key itself for one the page does not know.
  static QString moduleTitle(const QString& module);
  // "Not set", "1 person", "3 people" (or addresses).
  static QString countText(int count, bool people);

  CustomTabbar* tabbar() const { return tabbar_; }
  QWidget* content() const { return content_; }

 private:
  void render();
  void renderModule(const QString& module, QVBoxLayout* column);
  QWidget* sectionBody(const PreferenceSection& section);
  QWidget* settingRow(const VisibleSetting& setting);
  QWidget* greetingRow(const VisibleSetting& setting);
  QWidget* switchRow(const VisibleSetting& setting);
  QWidget* valueRow(const VisibleSetting& setting, const QString& value, const QString& descriptionKey,
                    std::function<void()> onTap);
  QWidget* officeNote();
  QWidget* errorPanel();
  QWidget* saveFolderCard();

  QPointer<PreferencesController> controller_;
  Loader* loader_;
  QWidget* tabHolder_;
  CustomTabbar* tabbar_ = nullptr;
  QStringList shownModules_;
  QScrollArea* scroll_;
  QWidget* content_ = nullptr;
};

}  // namespace tolvane

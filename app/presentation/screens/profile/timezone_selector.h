#pragma once

// The time-zone sheet's content: a title, a search field and the database's locations with the
// abbreviations of their zones; once a row is chosen, a button that closes the sheet and hands the name on.
// Every opening starts with the whole list and nothing chosen.

#include "presentation/screens/profile/timezone_catalog.h"
#include "presentation/widgets/sheet_frame.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QListWidget;

namespace tolvane {

class PrimaryButton;

class TimezoneSelector : public SheetFrame {
  Q_OBJECT
 public:
  explicit TimezoneSelector(std::function<void(const QString&)> onSelected,
                            const QList<TimezoneLocation>& all = TimezoneCatalog::locations(), QWidget* parent = nullptr);

  QLineEdit* searchField() const { return search_; }
  QListWidget* list() const { return list_; }
  PrimaryButton* selectButton() const { return select_; }
  const QList<TimezoneLocation>& shownLocations() const { return shown_; }
  const QString& selectedName() const { return selectedName_; }

  void search(const QString& query);
  void choose(const QString& name);
  // Closes the sheet, then hands on the chosen name.
  void confirm();
  // Set by the opener: closes the sheet's overlay entry.
  std::function<void()> closeSheet;

 private:
  void fill();

  std::function<void(const QString&)> onSelected_;
  const QList<TimezoneLocation>& all_;
  QList<TimezoneLocation> shown_;
  QString selectedName_;
  QLineEdit* search_;
  QListWidget* list_;
  PrimaryButton* select_;
};

// Opens the selector as a bottom sheet; completes with the chosen name, or none when it was left otherwise.
QCoro::Task<std::optional<QString>> chooseTimezone();

}  // namespace tolvane

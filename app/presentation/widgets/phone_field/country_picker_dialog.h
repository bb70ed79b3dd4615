#pragma once

// The searchable country list. Every keystroke searches the whole table and shows the kept rows sorted by
// English name; a pick is reported to the opener before the dialog closes. Up and Down move through the
// list while the search field keeps the focus, Enter picks the marked row, Escape closes without a pick.

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>

#include "presentation/navigation/overlay.h"
#include "models/country_table.h"

class QLabel;
class QLineEdit;
class QListWidget;

namespace tolvane {

// Rows sorted by English name in the order of character codes (no locale collation).
QList<Country> sortedByEnglishName(QList<Country> rows);

class CountryPickerDialog : public QWidget {
  Q_OBJECT
 public:
  CountryPickerDialog(const QList<Country>& shown, Country selected, std::function<void(const Country&)> onCountryChanged,
                      QWidget* parent = nullptr);

  // The dialog's size in a window of `window` size.
  static QSize sizeFor(QSize window);

  QLineEdit* searchField() const { return search_; }
  QListWidget* list() const { return list_; }
  QStringList shownCodes() const;
  bool showsEmptyState() const;
  const Country& selectedCountry() const { return selected_; }
  void pick(const QString& code);
  void setHandle(OverlayHandle handle) { handle_ = std::move(handle); }
  void close();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent*) override;

 private:
  void onSearchChanged(const QString& query);
  void fill(const QList<Country>& rows);

  Country selected_;
  std::function<void(const Country&)> onCountryChanged_;
  OverlayHandle handle_;
  QLineEdit* search_;
  QWidget* clear_;
  QListWidget* list_;
  QLabel* empty_;
};

// Opens the picker in the main window's overlay on `selected` and completes when it has closed; a picked
// row reaches `onCountryChanged` before that.
QCoro::Task<> showCountryPickerDialog(std::function<void(const Country&)> onCountryChanged, Country selected);

}  // namespace tolvane

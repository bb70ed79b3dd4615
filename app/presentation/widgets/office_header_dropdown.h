#pragma once

// The office selector of the app bar: for a user of two or more offices, a chip with the active office's
// name that opens a menu of the offices; choosing one asks the backend to make it active. A session that
// needs an office and holds none shows none as chosen and opens the menu by itself.

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>
#include <optional>

#include "presentation/navigation/overlay.h"
#include "models/office_model.h"

class QLabel;

namespace tolvane {

class AuthService;

// The office shown as selected: the one with `activeOfficeId`, else the default one, else the first. An id
// that no office has is logged as a warning. None without offices.
std::optional<OfficeModel> resolveSelectedOffice(const QList<OfficeModel>& offices, std::optional<qint64> activeOfficeId);

class OfficeHeaderDropdown : public QWidget {
  Q_OBJECT
 public:
  explicit OfficeHeaderDropdown(AuthService& auth, QWidget* parent = nullptr);

  // The chip (none while the selector shows nothing) and the open menu.
  QWidget* chip() const { return chip_; }
  bool isMenuOpen() const { return menu_.isOpen(); }
  QWidget* menuContent() const { return menu_.content(); }
  void openMenu();
  // What a click on the menu row of `officeId` does.
  QCoro::Task<> onOfficeSelected(qint64 officeId);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void rebuild();
  // Opens the menu once the selector is shown, when the session still needs an office.
  void askIfPending();
  QWidget* buildMenu(const QList<OfficeModel>& offices, qint64 selectedId);

  AuthService& auth_;
  QWidget* chip_ = nullptr;
  OverlayHandle menu_;
  bool askPending_ = false;
};

}  // namespace tolvane

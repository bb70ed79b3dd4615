#pragma once

// The caller-id line field: names the owner's line and opens the line sheet on a click. A fax-only line
// chosen for calls carries a hint that incoming calls to it go to the fax service.

#include "presentation/widgets/did_selector/change_did_sheet.h"

#include <QWidget>

class QLabel;

namespace tolvane {

class DidSelectorField : public QWidget {
  Q_OBJECT
 public:
  DidSelectorField(DidModel line, std::function<void(DidModel)> choose, DidSelectorMode mode,
                   DidSelectorSource source, QWidget* parent = nullptr);

  QString label() const;
  bool showsCallsOnlyHint() const;
  // What a click does: opens the sheet.
  ChangeDidSheet* openSheet();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  DidModel line_;
  std::function<void(DidModel)> choose_;
  DidSelectorMode mode_;
  DidSelectorSource source_;
  QWidget* box_;
  QLabel* label_;
  QLabel* hint_;
};

}  // namespace tolvane

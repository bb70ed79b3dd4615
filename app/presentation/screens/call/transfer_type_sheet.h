#pragma once

// The first step of a transfer: blind or attended. A conference is reached from a running attended
// consultation, so it is not offered here.

#include "services/sip/call_enums.h"
#include "presentation/widgets/sheet_frame.h"

#include <QWidget>

#include <functional>

class QAbstractButton;

namespace tolvane {

class TransferTypeSheet : public SheetFrame {
  Q_OBJECT
 public:
  explicit TransferTypeSheet(std::function<void(TransferAction)> onSelected, QWidget* parent = nullptr);

  QAbstractButton* option(TransferAction action) const;

 private:
  QAbstractButton* addOption(TransferAction action, char32_t glyph, const QString& description);

  std::function<void(TransferAction)> onSelected_;
  QAbstractButton* blind_ = nullptr;
  QAbstractButton* attended_ = nullptr;
};

}  // namespace tolvane

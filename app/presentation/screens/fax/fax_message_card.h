#pragma once

// One fax of a conversation: its status in words and colour, the failure reason or the documents sent,
// a thumbnail of the first page, the page count and time, who sent it, and the actions Preview, Download,
// Retry and Delete. Retry and Delete reach the thread's controller through the tag it is registered under.

#include "models/fax_message_model.h"

#include <QWidget>

class QToolButton;

namespace tolvane {

struct FaxCardWidths {
  int thumbnail = 0;
  int cardMax = 0;
};
// With the window this wide: the thumbnail's width (120 to 220) and the card's greatest width.
FaxCardWidths faxCardWidths(int windowWidth);

// "2 pages  ·  Mar 3, 9:15 AM": the page count (details, else the TIFF's), then the compact time.
QString faxCardMeta(const FaxMessage& message);

// To the preview page when the fax has a conversation and a file; otherwise "Couldn't open this fax".
void openFaxPreview(const FaxMessage& message, const QString& peer);

// Saves the fax's file into the save folder; busy (disabled, a spinner) until it is written.
class FaxDownloadButton : public QWidget {
  Q_OBJECT
 public:
  FaxDownloadButton(FaxMessage message, QString peer, QWidget* parent = nullptr);
  bool busy() const { return busy_; }
  void press();

 private:
  void render();

  FaxMessage message_;
  QString peer_;
  bool busy_ = false;
  QToolButton* button_;
  QWidget* spinner_;
};

class FaxMessageCard : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    FaxMessage message;
    QString peer;
    bool mayRetry = false;
    bool mayDelete = false;
    QString controllerTag;
    int windowWidth = 800;
  };
  explicit FaxMessageCard(Options options, QWidget* parent = nullptr);

  const FaxMessage& message() const { return options_.message; }
  // The actions offered, by tooltip: "Preview", "Download", "Retry", "Delete".
  QStringList actions() const;

 private:
  Options options_;
};

}  // namespace tolvane

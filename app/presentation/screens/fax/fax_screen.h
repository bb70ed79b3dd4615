#pragma once

// The fax page: the line new faxes go from, a warning when that line may not send faxes, the active
// account's fax conversations, and the "New fax" button that opens the compose sheet. Everything it shows
// comes from the fax controller.

#include <QWidget>

class QVBoxLayout;

namespace tolvane {

class FaxController;
struct FaxConversation;

class FaxScreen : public QWidget {
  Q_OBJECT
 public:
  explicit FaxScreen(FaxController& controller, QWidget* parent = nullptr);

  // Shown only while the user may send from the selected line; the page's frame places it.
  QWidget* newFaxButton() const { return newFax_; }
  void compose();

 private:
  void renderLine();
  void renderList();
  QWidget* row(const FaxConversation& conversation, int index, int count);

  FaxController& controller_;
  QWidget* lineArea_;
  QWidget* banner_;
  QVBoxLayout* rows_;
  QWidget* newFax_;
};

// The row texts: the contact's name (the directory's, else the conversation's own; may be empty), the title
// shown (that name, else the number), and the line caption ("via @number", with " · fax line").
QString faxRowName(const FaxConversation& conversation);
QString faxRowTitle(const FaxConversation& conversation);
QString faxRowCaption(const FaxConversation& conversation);

}  // namespace tolvane

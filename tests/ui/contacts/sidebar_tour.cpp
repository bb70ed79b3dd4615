/*
 * Fills a contact sidebar with made-up data and shows it at two stops, first as a panel and then
 * with its all-media dialog open. Pictures are painted into a temporary directory, and the
 * contact, media, links and notes are set on a state object before the sidebar is built over it.
 * Each stop comes after a settle, so queued work has run before the window is drawn. The state and
 * the files must outlast the widgets that use them, and the active user provider is global and is
 * cleared at the end.
 */
#include "contacts/sidebar_tour.h"

#include "models/role_permissions.h"
#include "presentation/screens/contact_details/sidebar/contact_details_sidebar.h"
#include "presentation/screens/contact_details/sidebar/contact_sidebar_state.h"

#include <QColor>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QToolButton>

namespace tolvane::test {
namespace {

// A small picture of one colour with a diagonal band, written as PNG.
QString writePicture(const QTemporaryDir& dir, const QString& name, const QColor& color) {
  QImage image(160, 160, QImage::Format_RGB32);
  image.fill(color);
  QPainter p(&image);
  // The band is a lighter shade of the fill, so the picture is visibly more than a flat colour.
  p.setPen(QPen(color.lighter(150), 18));
  p.drawLine(0, 160, 160, 0);
  // Painting is ended before the image is saved, so the file holds the finished picture.
  p.end();
  const QString path = dir.filePath(name);
  image.save(path, "PNG");
  return path;
}

}  // namespace

void tourContactSidebar(QWidget& window, const std::function<void()>& settle,
                        const std::function<void(const char* name)>& stop) {
  // The directory is removed with this object at the end of the function, so the picture paths
  // stay valid through both stops.
  QTemporaryDir files;
  // The signed-in user has the note rights and no others.
  setActiveUserProvider([] {
    return UserModel::fromJson({{"id", 1}, {"organization_id", 7},
                                {"role", {{"id", 1}, {"name", "Agent"},
                                          {"permissions", {"note.read", "note.create", "note.delete"}}}}});
  });
  // Declared before the host and destroyed after it, because the sidebar keeps a pointer to this
  // state.
  ContactSidebarState state(ContactSidebarPorts{[](const QString&) {}});
  state.contact.set(ContactModel{.id = 9001, .name = QStringLiteral("Bruno Lindqvist"),
                                 .phoneNumber = QStringLiteral("+15125551001")});
  QList<ContactMediaItem> media;
  const QColor colours[] = {QColor(0x3A7BD5), QColor(0xD74127), QColor(0x34C85A), QColor(0x8E44AD), QColor(0xF39C12),
                            QColor(0x16A085), QColor(0x2C3E50)};
  int i = 0;
  for (const QColor& colour : colours) {
    const QString name = QStringLiteral("site-photo-%1.png").arg(++i);
    media << ContactMediaItem{{}, writePicture(files, name, colour), name, QStringLiteral("image/png")};
  }
  // Index 2 puts the video between the second and third pictures, so the mix shows early in the
  // list. It has neither an address nor a local file.
  media.insert(2, ContactMediaItem{{}, {}, QStringLiteral("walkthrough.mp4"), QStringLiteral("video/mp4")});
  // The document is the reverse of the pictures: an address and no local file.
  media << ContactMediaItem{QStringLiteral("https://media.example.test/mms/quote.pdf"), {}, QStringLiteral("quote.pdf"),
                            QStringLiteral("application/pdf")};
  state.mediaItems.set(media);
  state.sharedLinks.set({{QStringLiteral("https://www.northwind.example/pricing/annual"), QStringLiteral("northwind.example"), {}},
                         {QStringLiteral("https://maps.example.com/place/austin-convention-center"),
                          QStringLiteral("maps.example.com"), {}}});
  NoteModel first;
  first.id = 2;
  first.content = QStringLiteral("Prefers a call after 2 PM. Asked about the annual plan.");
  // Fixed UTC times keep the instants the same on every machine.
  first.createdAt = DateTime::fromQDateTime(QDateTime(QDate(2026, 9, 14), QTime(15, 7), QTimeZone::utc()));
  NoteModel second;
  second.id = 1;
  second.content = QStringLiteral("Met at the trade fair in Austin.");
  second.createdAt = DateTime::fromQDateTime(QDateTime(QDate(2026, 9, 2), QTime(9, 30), QTimeZone::utc()));
  // The newer note, of 14 September, is placed before the one of 2 September.
  state.notes.set({first, second});

  auto* host = new QWidget(&window);
  host->setGeometry(window.rect());
  host->setAutoFillBackground(true);
  auto* row = new QHBoxLayout(host);
  row->setContentsMargins(0, 0, 0, 0);
  // The stretch takes the free width and pushes the sidebar to the right edge.
  row->addStretch(1);
  row->addWidget(new ContactDetailsSidebar(&state, ContactDetailsSidebar::Form::Panel, host));
  host->show();
  settle();
  stop("contact_sidebar");

  ContactDetailsSidebar::showAllMedia(media, &window);
  settle();
  // The overlay's layer was made before this page: bring it over the page.
  for (QWidget* dialog : window.findChildren<QWidget*>(QStringLiteral("allMediaDialog"))) {
    // raise() orders a widget among its siblings only, so the climb goes from the dialog up to the
    // ancestor that is a direct child of the window, next to the host.
    QWidget* layer = dialog;
    while (layer->parentWidget() && layer->parentWidget() != &window) layer = layer->parentWidget();
    layer->raise();
  }
  settle();
  stop("contact_sidebar_all_media");
  for (auto* close : window.findChildren<QToolButton*>(QStringLiteral("closeAllMedia")))
    if (close->isVisible()) close->click();
  settle();
  // Takes the sidebar with it while the state is still alive.
  delete host;
  setActiveUserProvider(nullptr);
  settle();
}

}  // namespace tolvane::test

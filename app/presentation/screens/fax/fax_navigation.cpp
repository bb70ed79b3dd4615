/*
 * Reads a fax thread's argument in any form a route may hand over, and opens a thread from an
 * activity list, sending the read mark before the page changes.
 */
#include "presentation/screens/fax/fax_navigation.h"

#include "presentation/navigation/routes.h"
#include "services/notifications/notification_ports.h"

namespace tolvane {

FaxThreadArgs FaxThreadArgs::from(const QVariant& argument) {
  if (argument.canConvert<FaxThreadArgs>() && argument.metaType() == QMetaType::fromType<FaxThreadArgs>())
    return argument.value<FaxThreadArgs>();
  bool isNumber = false;
  // A string is ruled out first because toLongLong would parse "42" as a number; isNumber then
  // stays false and the id is 0.
  const qint64 chatId = argument.typeId() == QMetaType::QString ? 0 : argument.toLongLong(&isNumber);
  return FaxThreadArgs{.chatId = isNumber ? chatId : 0};
}

void FaxNavigation::notifyRead(qint64 chatId) { NotificationFeeds::instance().faxRead.notify(chatId); }

void FaxNavigation::openFromActivity(const FaxConversation& conversation, const QString& name, const QString& phone) {
  notifyRead(conversation.id);
  goTo(Routes::faxThread,
       FaxThreadArgs{.chatId = conversation.id, .name = name, .phone = phone, .didId = conversation.didId}.toVariant());
}

}  // namespace tolvane

#include "app/second_copy_box.h"

#include "app/centred_message_box.h"
#include "app/command_line.h"
#include "app/main_window.h"

#include <cstdio>

int RefuseSecondCopy(const QString& refusal)
{
    std::fprintf(stderr, "%s\n", refusal.toLocal8Bit().constData());
    std::fflush(stderr);
    CentredMessageBox box(QMessageBox::Critical, ApplicationTitle, refusal, QMessageBox::Ok);
    box.exec();
    return ExitFailure;
}

/*
 * Hands port text to StrToInt and lets its exceptions through.
 */
#include "polling/port_text.h"

#include "config/str_to_int.h"

int PortFromText(const Text& portText)
{
    return StrToInt(portText);
}

#pragma once

#include <QString>

// A number in a Hungarian sentence, where its suffix and the article before
// it follow how it is spoken: "161-es", "16100-as", "5-ös", "6-os";
// "a 16100-as", "az 1000-es", "az 5-ös".

// The number with its adjective suffix ("-as", "-es", "-os", "-ös").
QString WithAdjectiveSuffix(quint64 number);

// The definite article the number takes: "az" where it is spoken from a
// vowel (egy, öt, ezer...), else "a".
QString ArticleFor(quint64 number);

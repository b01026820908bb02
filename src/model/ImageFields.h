#pragma once
// Every field of a configuration image by name, with its value as readable text and what that
// value means. The command-line tool shows an image by walking the field table and compares two
// images field by field with it.

#include "ConfigImage.h"
#include "FieldTable.h"

#include <QList>
#include <QPair>
#include <QString>

class TCatalogue;

// The fields of image in layout order. The catalogue, when given, supplies the event names
// (text 57 + k); everything else is described in fixed English words.
QList<TImageField> DescribeImage(const TConfigImage& image, const TCatalogue* catalogue = nullptr);

// The fields whose values differ between a and b, as pairs (field of a, field of b).
QList<QPair<TImageField, TImageField>> DiffImages(const TConfigImage& a, const TConfigImage& b,
                                                  const TCatalogue* catalogue = nullptr);

// The eight reporting protocols of phonebook types 2..9, in type order.
QString ProtocolName(uint8_t type);

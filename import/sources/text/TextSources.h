#pragma once

#include <QString>

class TTextLineReader;

// Registers the text-family import sources with the engine's source registry.
void vaccoraRegisterTextSources();

// Opens a text file for a preview, decoded as the source decodes it: by the
// chosen encoding (an ordinal of TCharsetType) only.
void vaccoraOpenTextFile(TTextLineReader& reader, const QString& file, int encoding);

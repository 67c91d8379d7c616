#pragma once

// Registers the DBF, HTML, XML and XMLDoc import sources.
void vaccoraRegisterDocSources();

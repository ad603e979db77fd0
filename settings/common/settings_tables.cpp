// The text and zone tables, typed as the device shows them (accents, a trailing blank
// in row 1 and row 5's "Fréquence FM ", row 1's typographic apostrophes).
#include "settings_tables.h"

namespace {

// One name for each language row 0-8. Rows repeat languages because each row is its own text set:
// rows 0 and 4 are both English, but their screen texts differ, as in Color Mode and Colour Mode.
constexpr const WCHAR* kLanguageNames[kLanguageCount] = {u"English", u"Français", u"Español",
                                                     u"Nederlands", u"English", u"Français",
                                                     u"Deutsch", u"Italiano", u"Español"};

// One row a language, one column a zone.
constexpr const WCHAR* kZoneNames[kLanguageCount][kZoneCount] = {
    {u"Hawaii", u"Alaska", u"Pacific Time", u"Mountain Time", u"Central Time", u"Eastern Time",
     u"Atlantic Time", u"GMT", u"GMT+01:00", u"GMT+02:00"},
    {u"Hawaï", u"Alaska", u"Pacifique", u"Montagne Rocheuses", u"Centre", u"l'Est", u"Atlantique", u"TU",
     u"TU+01:00", u"TU+02:00"},
    {u"Hawaii", u"Alaska", u"Hora del Pacífico", u"Hora de las Montañas Rocosas", u"Hora central",
     u"Hora oriental", u"Hora del Atlántico", u"GMT", u"GMT+01:00", u"GMT+02:00"},
    {u"Hawaii", u"Alaska", u"Pacific", u"Mountain", u"Central", u"Eastern", u"Atlantic", u"GMT",
     u"GMT+01:00", u"GMT+02:00"},
    {u"Hawaii", u"Alaska", u"Pacific Time", u"Mountain Time", u"Central Time", u"Eastern Time",
     u"Atlantic Time", u"GMT", u"GMT+01:00", u"GMT+02:00"},
    {u"Hawaii", u"Alaska", u"Heure normale du Pacifique", u"Heure normale des Rocheuses",
     u"Heure normale du Centre", u"Heure normale de l'Est", u"Heure de l'Atlantique", u"GMT", u"GMT+01:00",
     u"GMT+02:00"},
    {u"Hawaii", u"Alaska", u"Pazifikzeit", u"Mountain-Zeit", u"Central-Zeit", u"Ostküstenzeit",
     u"Atlantikzeit", u"GMT", u"GMT+01:00", u"GMT+02:00"},
    {u"Hawaii", u"Alaska", u"Fuso orario della zona del Pacifico", u"Fuso orario della zona delle montagne",
     u"Fuso orario della zona centrale", u"Fuso orario della zona orientale", u"Fuso orario della zona atlantica",
     u"GMT", u"GMT+01:00", u"GMT+02:00"},
    {u"Hawaii", u"Alaska", u"Hora del Pacífico", u"Hora de las Montañas Rocosas", u"Hora central",
     u"Hora oriental", u"Hora del Atlántico", u"GMT", u"GMT+01:00", u"GMT+02:00"},
};

#ifndef SORELL_WIZARD_BUILD
// The settings menu's screen texts, one array a language row.
constexpr const WCHAR* kUiTexts[kLanguageCount][kUiTextCount] = {
    {u"Settings", u"Brightness", u"Color Mode", u"Language", u"Volume Mixer", u"FM Frequency", u"Time",
     u"Battery Charge", u"USB", u"Auto", u"Day", u"Night", u"Media Player", u"Navigation", u"ON", u"OFF",
     u"Software Version", u"Serial Number", u"MTP", u"USB Mass Storage", u"Back", u"Time Zone", u"Format",
     u"Daylight", u"Savings ON", u"Savings OFF", u"Please select time zone"},
    {u"Configuration", u"Luminosité", u"Mode couleur", u"Langue", u"Mélangeur de volume", u"Fréquence FM ",
     u"Heure", u"Charge batterie", u"USB", u"Auto", u"Jour", u"Nuit", u"Lecteur multimédia", u"Navigation",
     u"MARCHE", u"ARRÊT", u"Version logicielle", u"Numéro de série", u"MTP", u"Mém. auxiliaire USB", u"Retour",
     u"Fus. Horaire", u"Format", u"", u"Heure d’été", u"Heure d’hiver", u"Sélection du fuseau horaire"},
    {u"Configuraciones", u"Brillo", u"Modo de color", u"Idioma", u"Mezclador de volumen", u"Frecuencia FM",
     u"Hora", u"Carga de batería", u"USB", u"Auto", u"Día", u"Noche", u"Reproductor multimedia", u"Navegación",
     u"ACTIVADO", u"DESACTIV.", u"Versión de software", u"Número de serie", u"MTP", u"Almacen. masivo USB",
     u"Atrás", u"Zona horaria", u"Formato", u"Luz diurna", u"Guardado ACTIVADO", u"Guardado DESACTIV.",
     u"Seleccione la zona horaria"},
    {u"Instellingen", u"Helderheid", u"Kleurmodus", u"Taal", u"Volumemixer", u"FM-frequentie", u"Tijd",
     u"Batterij opladen", u"USB", u"Automatisch", u"Dag", u"Nacht", u"Mediaspeler", u"Navigatie", u"AAN",
     u"UIT", u"Softwareversie", u"Serienummer", u"MTP", u"USB-massaopslag", u"Terug", u"Tijdzone", u"Formaat",
     u"Tijd", u"Zomertijd Auto", u"Zomertijd Uit", u"Selecteer tijdzone"},
    {u"Settings", u"Brightness", u"Colour Mode", u"Language", u"Volume Mixer", u"FM Frequency", u"Time",
     u"Battery Charge", u"USB", u"Auto", u"Day", u"Night", u"Media Player", u"Navigation", u"ON", u"OFF",
     u"Software Version", u"Serial Number", u"MTP", u"USB Mass Storage", u"Back", u"Time Zone", u"Format",
     u"Daylight", u"Savings ON", u"Savings OFF", u"Please select time zone"},
    {u"Paramètres", u"Luminosité", u"Mode couleur", u"Langue", u"Contrôle du volume", u"Fréquence FM ",
     u"Heure", u"Charge batterie", u"USB", u"Auto", u"Jour", u"Nuit", u"Lecteur multimédia", u"Navigation",
     u"MARCHE", u"ARRÊT", u"Version logicielle", u"Numéro de série", u"MTP", u"Mém. auxiliaire USB", u"Retour",
     u"Fus. horaire", u"Format", u"Jour", u"Heure d'été", u"Heure d'hiver", u"Sélection du fuseau horaire"},
    {u"Einstellungen", u"Helligkeit", u"Farbmodus", u"Sprache", u"Lautstärke-Mixer", u"FM-Frequenz", u"Zeit",
     u"Batteriestatus", u"USB", u"Auto", u"Tag", u"Nacht", u"Musik / Video", u"Navigation", u"EIN", u"AUS",
     u"Softwareversion", u"Seriennummer", u"MTP", u"USB-Massenspeicher", u"Zurück", u"Zeitzone", u"Format",
     u"Sommerzeit", u"Automatisch", u"Aus", u"Zeitzone wählen"},
    {u"Impostazioni", u"Luminosità", u"Modalità colore", u"Lingua", u"Mixer volume", u"Frequenza FM",
     u"Orario", u"Caricam. batteria", u"USB", u"Auto", u"Giorno", u"Notte", u"Media Player", u"Ricerca",
     u"ATTIVATO", u"DISATTIV.", u"Versione software", u"Numero di serie", u"MTP", u"Arch. massa USB",
     u"Indietro", u"Fuso orario", u"Formato", u"Ora", u"Legale Auto", u"Legale Off",
     u"Selezionare zona fuso orario"},
    {u"Configuración", u"Brillo", u"Modo de color", u"Idioma", u"Mezclador de volumen", u"Frecuencia FM",
     u"Hora", u"Carga de batería", u"USB", u"Auto", u"Día", u"Noche", u"Reproductor multimedia", u"Navegación",
     u"ACTIVADO", u"DESACTIV.", u"Versión de software", u"Número de serie", u"MTP", u"Almacen. masivo USB",
     u"Atrás", u"Zona horaria", u"Formato", u"Cambio horario", u"Auto", u"Deasct",
     u"Seleccione la zona horaria"},
};
#else
// The first-start program's screen texts, one array a language row.
constexpr const WCHAR* kUiTexts[kLanguageCount][kUiTextCount] = {
    {u"Please select language", u"Please select distance units", u"Please select time zone",
     u"Please set the time", u"KM/m", u"Miles/Feet", u"Miles/Yards", u"Back", u"Next"},
    {u"Veuillez choisir une langue", u"Sélection unités de distance", u"Sélection du fuseau horaire",
     u"Veuillez régler l'heure", u"km/m", u"milles/pieds", u"milles/verges", u"Retour", u"Suivant"},
    {u"Seleccione el idioma", u"Seleccione unid. distancia", u"Seleccione la zona horaria",
     u"Establezca la hora", u"Km/m", u"Millas/Pies", u"Millas/Yardas", u"Atrás", u"Sig."},
    {u"Selecteer een taal.", u"Kies afstandseenheid.", u"Selecteer tijdzone", u"Stel de tijd in", u"KM/m",
     u"Mijl/voet", u"Mijl/yard", u"Terug", u"Volgende"},
    {u"Please select language", u"Please select distance units", u"Please select time zone",
     u"Please set the time", u"KM/m", u"Miles/Feet", u"Miles/Yards", u"Back", u"Next"},
    {u"Veuillez choisir une langue", u"Sélection unités de distance", u"Sélection du fuseau horaire",
     u"Veuillez régler l'heure", u"km/m", u"Miles/Pieds", u"Miles/Yards", u"Retour", u"Suivant"},
    {u"Wählen Sie eine Sprache aus", u"Entfernungseinheit wählen", u"Zeitzone wählen",
     u"Stellen Sie die Uhrzeit ein", u"km/m", u"Meilen/Fuß", u"Meilen/Yard", u"Zurück", u"Weiter"},
    {u"Selezionare una lingua", u"Selezionare unità distanza", u"Selezionare zona fuso orario",
     u"Impostare l'ora", u"KM/m", u"Miglia/piedi", u"Miglia/iarde", u"Indietro", u"Avanti"},
    {u"Seleccione el idioma", u"Seleccione unid. distancia", u"Seleccione la zona horaria",
     u"Establezca la hora", u"Km/m", u"Millas/Pies", u"Millas/Yardas", u"Atrás", u"Sig."},
};
#endif

// Laid out as one table of pointers, as both programs index it.
struct TextTableBuilder {
  // Slots 0-8 hold language names, 9-98 zone names and 99-107 the screen-text row arrays. The
  // slots are untyped, so every reader casts back to the type its range holds.
  const void* entries[kTextTableSize];
  // entries() zero-fills the array first, as a constexpr constructor needs; the loops then write
  // every slot, since 9 + 90 + 9 equals kTextTableSize, 108.
  constexpr TextTableBuilder() : entries() {
    for (int i = 0; i < kLanguageCount; ++i) entries[i] = kLanguageNames[i];
    // The zone slot for row r and zone z is 9 + 10 x r + z, which relies on kZoneCount being 10.
    // For example, row 8 zone 9 lands at 9 + 80 + 9 = 98, the last zone slot.
    for (int row = 0; row < kLanguageCount; ++row)
      for (int zone = 0; zone < kZoneCount; ++zone) entries[9 + 10 * row + zone] = kZoneNames[row][zone];
    // Each of these slots holds a whole row array of kUiTextCount pointers rather than one text;
    // row 8 lands at 107, the last slot.
    for (int row = 0; row < kLanguageCount; ++row) entries[99 + row] = kUiTexts[row];
  }
};

// Built at compile time, so the table holds addresses into the constant arrays above without any
// start-up code.
constexpr TextTableBuilder kBuiltTable;

}  // namespace

// Exported as a reference to the built array, so other files index a plain table of 108 pointers
// while the builder stays inside this file.
const void* const (&g_TextTable)[kTextTableSize] = kBuiltTable.entries;

// One registry key name for each zone column, in the order of the zone names. Each entry is padded
// with zeros to kZoneKeyChars, so its last character is 0.
const WCHAR g_ZoneKeyTable[kZoneCount][kZoneKeyChars] = {
    u"Time Zones\\Hawaiian Standard Time", u"Time Zones\\Alaskan Standard Time",
    u"Time Zones\\Pacific Standard Time",  u"Time Zones\\Mountain Standard Time",
    u"Time Zones\\Central Standard Time",  u"Time Zones\\Eastern Standard Time",
    u"Time Zones\\Atlantic Standard Time", u"Time Zones\\GMT Standard Time",
    u"Time Zones\\W. Europe Standard Time", u"Time Zones\\FLE Standard Time"};

// One value for each zone column: index z goes with zone name column z and key z above.
const int g_ZoneTable[kZoneCount] = {250, 249, 251, 257, 255, 256, 254, 260, 258, 259};

// One picture id for each language row, read from the loaded skin library. Rows 1 and 5 share 280,
// and rows 2 and 8 share 247, while rows 0 and 4 have ids of their own.
const int g_LanguagePictureIds[kLanguageCount] = {266, 280, 247, 281, 248, 280, 245, 246, 247};

#ifndef SORELL_WIZARD_BUILD
// Only language rows 0-2 have flags. A 1 marks a long name: row 1 has flag 3, and row 2 has field
// flags 2, 3 and 6 and list flag 10.
const int g_LongZoneNameFlags[3][kLongZoneNameFlagCount] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0},
};

int LongZoneNameFlag(int row, int flag) {
  // Any row or flag outside the 3 x 14 table gives 0, for example row 3 or flag 14, so callers can
  // ask for every language row.
  if (row < 0 || row >= 3 || flag < 0 || flag >= kLongZoneNameFlagCount) return 0;
  return g_LongZoneNameFlags[row][flag];
}
#endif

LPCWSTR GetUiText(int row, int index) {
  // An index out of range gives an empty literal rather than nullptr, so callers can draw or
  // compare the result without checking it. The index bound is kUiTextCount: 27 in the menu build
  // and 9 in the first-start build.
  if (row < 0 || row >= kLanguageCount || index < 0 || index >= kUiTextCount) return u"";
  // This takes two steps. Slot 99 + row gives the row's array, cast back to an array of text
  // pointers, and then the index picks the text. For example, row 3 index 20 is the Dutch Back
  // text.
  return static_cast<const WCHAR* const*>(g_TextTable[99 + row])[index];
}

LPCWSTR GetLanguageName(int language) {
  if (language < 0 || language >= kLanguageCount) return u"";
  // The bound check keeps this read within slots 0-8, the only slots that hold a single language
  // name.
  return static_cast<const WCHAR*>(g_TextTable[language]);
}

LPCWSTR GetZoneName(int row, int zone) {
  // Row and zone are checked separately because the sum alone could stay inside the table for a
  // bad pair. For example, row 0 zone 10 would give slot 19, which is row 1 zone 0.
  if (row < 0 || row >= kLanguageCount || zone < 0 || zone >= kZoneCount) return u"";
  return static_cast<const WCHAR*>(g_TextTable[9 + 10 * row + zone]);
}

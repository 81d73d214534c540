// The page's own words, in English and in Finnish: one table, each text
// under the same name in both. The program's own output is neither: it
// stays as the program writes it. In "intro", *...* marks Finnish words in
// an English text. {status} and {error} stand for what the page fills in.

export const TEXTS = {
  en: {
    title: "tynnyri: a barrel's volume",
    intro:
      "A barrel's volume, asked for in Finnish: *Anna sade* (give the radius), " +
      "*Anna korkeus* (give the height), and the answer, *Tynnyrin tilavuus* (volume of the barrel).",
    howTo:
      "Type each number with a decimal point, not a comma: 2.5, not 2,5; a comma ends the number, " +
      "and the volume comes out wrong. Press Enter after each number, and once more after the volume. " +
      "Ctrl-C copies the text selected, and stops the program when nothing is selected; typing goes on " +
      "at the prompt after a copy.",
    console: "The program's console",
    answer: "Answer",
    endInput: "End input (Ctrl-D)",
    stop: "Stop (Ctrl-C)",
    again: "Run it again",
    running: "Running.",
    ended: "The program ended with exit status {status}.",
    stopped: "The program was stopped with Ctrl-C.",
    failed: "The program stopped with an error.",
    cannotRun: "This browser can't run the program: {error}",
    language: "Language",
    switchTo: "Suomeksi",
  },
  fi: {
    title: "tynnyri: tynnyrin tilavuus",
    intro:
      "Ohjelma kysyy tynnyrin säteen ja korkeuden ja laskee tynnyrin tilavuuden " +
      "suoran ympyrälieriön tilavuutena.",
    howTo:
      "Kirjoita luvut desimaalipisteellä, ei pilkulla: 2.5, ei 2,5. Pilkku päättää luvun, " +
      "ja tilavuus tulee väärin. Paina Enteriä jokaisen luvun jälkeen ja tilavuuden jälkeen vielä kerran. " +
      "Ctrl-C kopioi valitun tekstin ja keskeyttää ohjelman, kun mitään ei ole valittu; kopioinnin " +
      "jälkeen kirjoittaminen jatkuu kehotteessa.",
    console: "Ohjelman konsoli",
    answer: "Vastaus",
    endInput: "Lopeta syöte (Ctrl-D)",
    stop: "Keskeytä (Ctrl-C)",
    again: "Aja uudelleen",
    running: "Käynnissä.",
    ended: "Ohjelma päättyi paluuarvolla {status}.",
    stopped: "Ohjelma keskeytettiin näppäimillä Ctrl-C.",
    failed: "Ohjelma pysähtyi virheeseen.",
    cannotRun: "Tämä selain ei pysty ajamaan ohjelmaa: {error}",
    language: "Kieli",
    switchTo: "In English",
  },
};

// The language each table is, for the switch to the other: the name of the
// language it switches to is in that language.
export const OTHER = { en: "fi", fi: "en" };

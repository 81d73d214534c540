// The page's language: Finnish when the browser prefers Finnish to English,
// English otherwise, unless the reader has chosen one with the switch, which
// the page keeps for the next visit where the browser lets it.

import { OTHER, TEXTS } from "./texts.js";

const KEPT = "tynnyri-language";

export function preferred() {
  try {
    const kept = localStorage.getItem(KEPT);
    if (kept in TEXTS) return kept;
  } catch {
    // no storage here, as for some pages opened from a file
  }
  for (const tag of navigator.languages ?? [navigator.language]) {
    const language = tag.toLowerCase().split("-")[0];
    if (language in TEXTS) return language;
  }
  return "en";
}

export function keep(language) {
  try {
    localStorage.setItem(KEPT, language);
  } catch {
    // kept for this visit only
  }
}

// A text of the table, with {name} filled in from values.
export function text(language, name, values = {}) {
  return TEXTS[language][name].replace(/{(\w+)}/g, (_, key) => values[key]);
}

// Shows a text in element, with the words marked *...* as Finnish.
function show(element, text) {
  element.replaceChildren(
    ...text.split("*").map((piece, i) => {
      if (i % 2 === 0) return piece;
      const span = document.createElement("span");
      span.lang = "fi";
      span.textContent = piece;
      return span;
    }),
  );
}

// Puts the page's own words in that language: each element marked
// data-text="name" shows the text, each marked data-label="name" is named
// by it, and the switch offers the other language, in that language.
export function apply(language, toggle) {
  document.documentElement.lang = language;
  document.title = text(language, "title");
  for (const element of document.querySelectorAll("[data-text]")) {
    show(element, text(language, element.dataset.text));
  }
  for (const element of document.querySelectorAll("[data-label]")) {
    element.setAttribute("aria-label", text(language, element.dataset.label));
  }
  toggle.lang = OTHER[language];
  toggle.textContent = text(language, "switchTo");
}

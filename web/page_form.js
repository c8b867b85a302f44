// The page's form: the errors shown in their places (the page's, a reading's, each field's
// beside it), the busy flag that scripts and tests wait on, and times as m:ss. Loaded before
// app.js, which uses them.
'use strict';

const clock = (s) => {
  s = Math.max(0, s);
  const m = Math.floor(s / 60), r = Math.floor(s - m * 60);
  return m + ':' + String(r).padStart(2, '0');
};
const setBusy = (on) => { if (on) document.body.dataset.busy = '1'; else delete document.body.dataset.busy; };
const showError = (text) => { document.getElementById('errors').textContent = text; };
const showReadError = (text) => { document.getElementById('read-errors').textContent = text; };
// The element beside a field that holds the field's own error, made when first needed.
const errorBeside = (input) => {
  let e = input.parentElement.querySelector('.field-error');
  if (!e) {
    e = document.createElement('span');
    e.className = 'field-error';
    e.setAttribute('role', 'alert');
    input.after(e);
  }
  return e;
};
const clearFieldErrors = () => {
  for (const e of document.querySelectorAll('.field-error')) e.textContent = '';
  for (const e of document.querySelectorAll('[aria-invalid]')) e.removeAttribute('aria-invalid');
};
const markField = (input, text) => {
  errorBeside(input).textContent = text;
  if (text) input.setAttribute('aria-invalid', 'true');
};

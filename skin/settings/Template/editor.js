// The editing script of the compose and signature pages: one contenteditable
// "detail", the host's calls, and paste from the host's items only.
(function () {
  var detail = document.getElementById('detail');
  var last = { kind: -1, item: '' };
  // Clicked into before it loaded: the keys typed meanwhile go to the body.
  // The view's focus may reach the page only after this script has run.
  if (document.hasFocus()) detail.focus();
  window.addEventListener('focus', function () {
    var a = document.activeElement;
    if (!a || a === document.body || a === document.documentElement) detail.focus();
  });
  document.querySelectorAll('#bar [data-cmd]').forEach(function (c) {
    var run = function () { detail.focus(); document.execCommand(c.dataset.cmd, false, c.value || null); };
    if (c.tagName === 'BUTTON') c.addEventListener('click', run); else c.addEventListener('change', run);
  });
  // The host hands HTML that is already clean. With keep, what the user
  // typed before this first content stays above it and the caret stays in
  // it: this one turn reads and writes, so no key can fall in between.
  window.SetDetail = function (html, keep) {
    if (keep === 'keep' && (detail.textContent.trim() !== '' || detail.querySelector('img')))
      detail.insertAdjacentHTML('beforeend', html);
    else
      detail.innerHTML = html;
    return '';
  };
  // The sender's signature swapped in this one turn: the rest of the body,
  // what is typed meanwhile and the caret stay where the user has them.
  window.SetSignBlock = function (content, block, where) {
    var sign = document.getElementById('pemberluxsignnameid');
    if (sign) sign.innerHTML = content;
    else if (where === 'end' || where === 'start')
      detail.insertAdjacentHTML(where === 'end' ? 'beforeend' : 'afterbegin', block);
    return '';
  };
  window.GetDetail = function () { return detail.innerHTML; };
  window.GetData_C = function (kind, item) { last = { kind: parseInt(kind, 10), item: item || '' }; return ''; };
  window.FocusBody = function () { detail.focus(); return ''; };
  // The host's words for the font sizes, in the order of the bar's list.
  window.SetSizeNames = function () {
    var names = arguments;
    document.querySelectorAll('#bar select[data-cmd="fontSize"] option').forEach(function (o, i) {
      if (i < names.length) o.textContent = names[i];
    });
    return '';
  };
  function insertNode(node) {
    var sel = window.getSelection();
    if (!sel.rangeCount || !detail.contains(sel.anchorNode)) { detail.appendChild(node); return; }
    var r = sel.getRangeAt(0);
    r.deleteContents();
    r.insertNode(node);
    r.setStartAfter(node);
    sel.removeAllRanges();
    sel.addRange(r);
  }
  // Paste inserts the host's last clipboard item, never the system's.
  detail.addEventListener('paste', function (e) {
    e.preventDefault();
    if (last.kind === 1 || last.kind === 13) document.execCommand('insertText', false, last.item);
    else if (last.kind === 14) document.execCommand('insertHTML', false, last.item);
    else if (last.kind === 2) {
      var img = document.createElement('img');
      img.src = last.item.indexOf('file:') === 0 ? last.item : 'file://' + encodeURI(last.item);
      insertNode(img);
    } else if (last.kind === 0) document.execCommand('insertText', false, last.item.split('/').pop());
  });
  // Dropped files reach the window, not the page.
  ['dragover', 'drop'].forEach(function (t) { document.addEventListener(t, function (e) { e.preventDefault(); }); });
})();

// The updater page. It reads the items through the program's bridge
// `catalogAPI` and answers the program's calls on `catalog`. Catalog texts
// only ever go in as text (textContent), never as markup. Rows are kept
// between refreshes and changed in place, so one changed item touches one row.
var catalog = (function () {
  'use strict';

  var NONE = '__null__';
  var section = 'updates';
  var items = [];
  var byId = {};
  var rows = {};
  var order = [];
  var task = 'idle';
  var repositoryState = 'initialized';
  var loadingDescriptions = {};
  // A failure the program reported that belongs to no item; said until the
  // next task starts.
  var failure = '';

  function api() { return window.catalogAPI; }

  function localize(text) {
    var bridge = api();
    return bridge ? bridge.localize(text) : text;
  }

  function element(tag, className) {
    var node = document.createElement(tag);
    if (className) node.className = className;
    return node;
  }

  function inSection(item, name) {
    if (name === 'news') return item.type === 'message' && !item.messageFlagsDeleted;
    if (item.type !== 'item') return false;
    return name === 'updates' ? item.category === 'updates' : item.category !== 'updates';
  }

  var statusLabels = {
    unavailable: 'Unavailable',
    available: 'Available',
    downloading: 'Downloading…',
    downloaded: 'Ready to install',
    pendingInstallation: 'Waiting to install…',
    installing: 'Installing…',
    installed: 'Installed',
    unknown: ''
  };

  function isBusy(status) {
    return status === 'downloading' || status === 'installing' || status === 'pendingInstallation';
  }

  function run(action, identifier) {
    var bridge = api();
    if (bridge) bridge.runAction(action, identifier);
  }

  function button(label, className, onClick) {
    var node = element('button', className);
    node.setAttribute('type', 'button');
    node.textContent = localize(label);
    node.addEventListener('click', onClick);
    return node;
  }

  function requestDescription(identifier) {
    var bridge = api();
    if (!bridge) return;
    if (bridge.requestContentForItemField(identifier, 'description')) {
      loadingDescriptions[identifier] = true;
      fill(identifier);
    }
  }

  // The row's parts, made once per item; fill() sets their content.
  function makeRow(identifier) {
    var row = element('li', 'row');
    row.setAttribute('data-item-id', identifier);
    row.id = 'row-' + identifier;
    var parts = {
      row: row,
      icon: element('img', 'icon'),
      name: element('span', 'name'),
      meta: element('span', 'meta'),
      state: element('span', 'state'),
      actions: element('span', 'actions'),
      description: element('p', 'description'),
      details: button('Show details', 'link', function () { requestDescription(identifier); }),
      progress: element('progress', 'progress')
    };
    parts.icon.setAttribute('alt', '');
    parts.progress.setAttribute('max', '1');
    parts.details.id = 'details-' + identifier;
    parts.description.id = 'description-' + identifier;
    parts.state.id = 'state-' + identifier;
    parts.progress.id = 'progress-' + identifier;

    var actions = [
      ['install', 'Install', 'primary', 'install'],
      ['launch', 'Open', '', 'launch'],
      ['ignore', 'Ignore', '', 'ignore'],
      ['read', 'Mark as Read', '', 'markMessageRead'],
      ['unread', 'Mark as Unread', '', 'markMessageUnread'],
      ['flag', 'Flag', '', 'markMessageFlagged'],
      ['unflag', 'Unflag', '', 'markMessageUnflagged'],
      ['delete', 'Delete', '', 'markMessageDeleted']
    ];
    parts.buttons = {};
    for (var i = 0; i < actions.length; i++) {
      (function (entry) {
        var node = button(entry[1], entry[2], function () {
          run(entry[3], identifier);
          if (entry[3] === 'ignore' || entry[3].indexOf('markMessage') === 0) refresh();
        });
        node.id = entry[0] + '-' + identifier;
        parts.buttons[entry[0]] = node;
        parts.actions.appendChild(node);
      })(actions[i]);
    }
    var text = element('div', 'text');
    text.appendChild(parts.name);
    text.appendChild(element('br'));
    text.appendChild(parts.meta);
    text.appendChild(element('br'));
    text.appendChild(parts.state);
    row.appendChild(parts.icon);
    row.appendChild(text);
    row.appendChild(parts.actions);
    row.appendChild(parts.description);
    row.appendChild(parts.details);
    row.appendChild(parts.progress);
    return parts;
  }

  function show(node, visible) {
    if (node.hidden === visible) node.hidden = !visible;
  }

  // Puts the item's values into its row; unchanged values change nothing.
  function fill(identifier) {
    var item = byId[identifier];
    var parts = rows[identifier];
    if (!item || !parts) return;
    var message = item.type === 'message';
    if (parts.icon.src !== item.imageURL) parts.icon.src = item.imageURL;
    parts.name.textContent = item.name;
    var meta = message ? item.date : item.version + ' · ' + item.date;
    if (!message && item.sizeLocalized) meta += ' · ' + item.sizeLocalized;
    parts.meta.textContent = meta;
    // A failed installation or download says why until the next attempt starts.
    var failure = item.installError || (isBusy(item.status) ? '' : item.downloadError);
    parts.state.textContent = message ? '' :
        (failure || localize(statusLabels[item.status] || ''));
    parts.state.classList.toggle('error', !message && !!failure);

    var description = item.description;
    var hasText = description !== NONE && description !== '';
    parts.description.textContent = hasText ? description :
        (loadingDescriptions[identifier] ? localize('Loading…') : '');
    show(parts.description, hasText || !!loadingDescriptions[identifier] || !!item.descriptionError);
    if (item.descriptionError) {
      parts.description.textContent = item.descriptionError;
      parts.description.classList.add('error');
    } else {
      parts.description.classList.remove('error');
    }
    show(parts.details, !hasText && item.descriptionURL !== NONE && !loadingDescriptions[identifier]);

    var busy = isBusy(item.status);
    show(parts.progress, item.status === 'downloading' || item.status === 'installing');
    var b = parts.buttons;
    show(b.install, !message && !item.installed && !busy &&
        (item.status === 'available' || item.status === 'downloaded'));
    show(b.launch, !message && item.installed && item.category !== 'updates');
    show(b.ignore, !message && item.category === 'updates' && !item.installed && !busy);
    show(b.read, message && !item.messageFlagsRead);
    show(b.unread, message && !!item.messageFlagsRead);
    show(b.flag, message && !item.messageFlagsFlagged);
    show(b.unflag, message && !!item.messageFlagsFlagged);
    show(b['delete'], message);
    parts.row.classList.toggle('unread', message && !item.messageFlagsRead);
    parts.row.classList.toggle('flagged', message && !!item.messageFlagsFlagged);
  }

  function updateFooter() {
    var bridge = api();
    var check = document.getElementById('check');
    check.textContent = localize('Check for Updates');
    check.hidden = section === 'news';
    var ignored = document.getElementById('ignored');
    var count = bridge ? bridge.manage('ignoreListCount') : 0;
    ignored.hidden = !(count > 0) || section !== 'updates';
    ignored.textContent = count > 0 ?
        localize('Show ignored updates') + ' (' + count + ')' : '';
  }

  // "Last try: <why>": the words go in whole, whatever they hold.
  function lastTryText(why) {
    return localize('Last try: %@').replace('%@', function () { return why; });
  }

  function updateStatus() {
    var node = document.getElementById('status');
    var bridge = api();
    var text = '';
    // Why the last check failed, said while the next one runs.
    var lastTry = '';
    if (bridge && bridge.manage('catalogServerConfigured') === false) {
      text = localize('No update server is set up, so updates are not checked.');
    } else if (task === 'updatingRepositories' || repositoryState === 'updating') {
      text = localize('Checking for updates…');
      lastTry = (bridge && bridge.manage('repositoryFailure')) || '';
    } else if (task === 'downloadAndInstall') {
      text = localize('Installing…');
    } else if (task === 'backgroundDownloads') {
      text = localize('Downloading updates…');
    } else if (failure) {
      text = failure;
    } else if (repositoryState === 'updateFailed') {
      // The program words the reason; the server is the usual one.
      text = (bridge && bridge.manage('repositoryFailure')) ||
          localize('The update server could not be reached.');
    }
    node.textContent = text;
    node.classList.toggle('failed', text !== '' && (text === failure ||
        repositoryState === 'updateFailed'));
    var reason = document.getElementById('last-try');
    reason.textContent = lastTry ? lastTryText(lastTry) : '';
    show(reason, lastTry !== '');
    // "Up to date" only when nothing else is being said: not while checking,
    // after a failed check, or when nothing is checked at all.
    document.getElementById('empty').hidden = order.length > 0 || text !== '';
  }

  var titles = { updates: 'Updates', news: 'News', more: 'Downloads' };
  var emptyTexts = {
    updates: 'Everything is up to date.',
    news: 'No news.',
    more: 'Nothing to download.'
  };

  // Builds the list of the section from scratch.
  function render() {
    var list = document.getElementById('list');
    list.textContent = '';
    rows = {};
    order = sectionOrder();
    for (var i = 0; i < order.length; i++) {
      var parts = makeRow(order[i]);
      rows[order[i]] = parts;
      fill(order[i]);
      list.appendChild(parts.row);
    }
    document.getElementById('title').textContent = localize(titles[section] || '');
    var empty = document.getElementById('empty');
    empty.textContent = localize(emptyTexts[section] || '');
    updateFooter();
    updateStatus();
  }

  function read() {
    var bridge = api();
    var list = [];
    if (bridge) {
      try { list = JSON.parse(bridge.availableItems()); } catch (e) { list = []; }
    }
    var next = {};
    for (var i = 0; i < list.length; i++) {
      var old = byId[list[i].identifier];
      if (old && old.descriptionError) list[i].descriptionError = old.descriptionError;
      if (old && old.installError && !isBusy(list[i].status)) list[i].installError = old.installError;
      next[list[i].identifier] = list[i];
    }
    var changed = {};
    for (var id in next) {
      if (!byId[id] || JSON.stringify(byId[id]) !== JSON.stringify(next[id])) changed[id] = true;
    }
    items = list;
    byId = next;
    return changed;
  }

  function sectionOrder() {
    var ids = [];
    for (var i = 0; i < items.length; i++) {
      if (inSection(items[i], section)) ids.push(items[i].identifier);
    }
    return ids;
  }

  // Reads the items again; when the section lists the same items in the same
  // order, only the rows of changed items are filled again.
  function refresh() {
    var changed = read();
    var ids = sectionOrder();
    if (ids.join('\n') !== order.join('\n')) {
      render();
      return;
    }
    for (var id in changed) fill(id);
    updateFooter();
    updateStatus();
  }

  function switchToSection(name) {
    if (!titles[name]) return;
    section = name;
    render();
  }

  function reportTaskUpdate(name, event) {
    task = event === 0 ? name : 'idle';
    if (event === 0) failure = '';
    updateStatus();
  }

  function reportRepositoryStateUpdate(state) {
    repositoryState = state;
    updateStatus();
  }

  function reportItemUpdate(update) {
    var item = byId[update.itemID];
    if (!item) return;
    if (update.fieldName === 'status') {
      item.status = update.status;
      item.installed = update.status === 'installed';
      if (isBusy(update.status)) delete item.installError;
    } else if (update.fieldName === 'installError') {
      item.installError = update.error;
    } else if (update.fieldName === 'description') {
      delete loadingDescriptions[update.itemID];
      if (update.description) item.description = update.description;
      if (update.error) {
        item.descriptionError = update.error === 'Canceled' ?
            localize('Loading the details was cancelled.') : update.error;
      } else {
        delete item.descriptionError;
      }
    }
    fill(update.itemID);
  }

  function reportFailure(text) {
    failure = text;
    updateStatus();
  }

  function reportProgressUpdate(progress) {
    var parts = rows[progress.itemID];
    if (!parts) return;
    if (progress.progressIndeterminate) {
      parts.progress.removeAttribute('value');
    } else {
      parts.progress.setAttribute('value', String(progress.progress));
    }
    show(parts.progress, true);
    if (progress.error) {
      parts.state.textContent = progress.error;
    } else if (progress.progressMessage) {
      parts.state.textContent = progress.progressMessage;
    }
  }

  function start() {
    var bridge = api();
    document.getElementById('check').addEventListener('click', function () {
      if (api()) api().manage('checkForUpdates');
    });
    document.getElementById('ignored').addEventListener('click', function () {
      if (api()) api().manage('ignoreListReset');
      refresh();
    });
    if (bridge) {
      bridge.enableDownloadProgressUpdates(true);
      section = bridge.manage('activeSection') || 'updates';
      task = bridge.currentTask();
      repositoryState = bridge.currentRepositoryState();
    }
    read();
    render();
  }

  start();

  return {
    refresh: refresh,
    switchToSection: switchToSection,
    reportTaskUpdate: reportTaskUpdate,
    reportRepositoryStateUpdate: reportRepositoryStateUpdate,
    reportItemUpdate: reportItemUpdate,
    reportProgressUpdate: reportProgressUpdate,
    reportFailure: reportFailure
  };
})();

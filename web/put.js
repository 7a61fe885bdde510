'use strict';
// "Put files back": once an image is shown, the user chooses edited files
// of the set; the worker puts them back through the module, by the plan
// d88put puts by, and the page offers the new D88 image and says what
// changed. It uses page.js's worker, its names and its helpers.

const putSection = document.getElementById('put');
const putInput = document.getElementById('put-files');
const putStatus = document.getElementById('put-status');
const putLines = document.getElementById('put-lines');
const putLink = document.getElementById('put-download');

let putImage = null; // the image shown, the one files are put back into
let putId = 0; // the put under way
let putUrl = null;

function forgetPut() {
  putLines.replaceChildren();
  putLink.hidden = true;
  if (putUrl !== null) {
    URL.revokeObjectURL(putUrl);
    putUrl = null;
  }
}

// Called by page.js with the files of the report it shows: a put goes into
// one image, so it is offered when one was shown.
function putImagesShown(files) {
  putImage = files !== null && files.length === 1 ? files[0] : null;
  putId = 0;
  forgetPut();
  putSection.hidden = false;
  putInput.disabled = putImage === null;
  putStatus.textContent = putImage === null
    ? 'Files are put back into one image: choose it alone to put files back.'
    : `Choose edited files to put back into ${shownPath(putImage.name)}.`;
}

function putFiles(fileList) {
  const edits = Array.from(fileList);
  if (putImage === null || edits.length === 0 || worker === null) {
    return;
  }
  putId = nextId;
  nextId += 1;
  forgetPut();
  putStatus.textContent = `Putting back ${edits.map((file) => shownPath(file.name)).join(', ')}…`;
  worker.postMessage({type: 'put', id: putId, image: putImage, edits});
}

// The module's answer: the new image to download and a line for each file
// put, or a line for each reason nothing was.
function putResult(message) {
  if (message.id !== putId) {
    return;
  }
  putId = 0;
  const {result, bytes} = message;
  const lines = result.ok ? result.lines : result.errors;
  putLines.replaceChildren(...lines.map((line) => element('li', shownPath(line))));
  if (!result.ok) {
    putStatus.textContent = 'Nothing was put back:';
    return;
  }
  // A dump, named NAME*.raw, gives NAME-put.d88.
  const name = `${putImage.name.replace(/\*?\.[^.]*$/, '')}-put.d88`;
  putUrl = URL.createObjectURL(new Blob([bytes], {type: 'application/octet-stream'}));
  putLink.href = putUrl;
  putLink.download = name;
  putLink.textContent = `Download ${name}`;
  putLink.hidden = false;
  putStatus.textContent = `Done: ${plural(lines.length, 'file')} put back into a new D88 image; ` +
      'the rest of the image is as it was.';
}

putInput.addEventListener('change', () => {
  putFiles(putInput.files);
  // Choosing the same files again is a new request.
  putInput.value = '';
});

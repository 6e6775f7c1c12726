// Imported first, so that its request leaves before any other module of the
// page is evaluated.
import { accountLoad } from './app/accountLoad.js';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './styles/fonts.css';
import './styles/base.css';
import './styles/cards.css';
import './styles/rack.css';
import { HubApp } from './app/HubApp.jsx';
import { lowerFrameRates } from './app/frameRates.js';

lowerFrameRates();

createRoot(document.getElementById('root')).render(
  <StrictMode>
    <HubApp accountLoad={accountLoad} />
  </StrictMode>,
);
